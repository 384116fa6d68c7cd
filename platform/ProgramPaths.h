#pragma once

#include <string>

namespace vesk::platform {

// Folder of the running program file, without a trailing '/'; empty when it cannot be read.
std::string programDirectory();

}  // namespace vesk::platform
