#pragma once

#include <string>
#include <string_view>

namespace vesk::config {

// The version of the program, as the project states it ("1.0.0.0").
const char* programVersion();

// What --version prints for `program`: its name and version, and its licence.
std::string versionText(std::string_view program);

}  // namespace vesk::config
