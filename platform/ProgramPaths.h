#pragma once

#include <string>

namespace vesk::platform {

// Folder of the running program file, without a trailing '/'; empty when it cannot be read.
std::string programDirectory();

// `path` from the current directory when it is relative; as it is when that cannot be read.
std::string absolutePath(const std::string& path);

// True when `path` names an existing directory.
bool isDirectory(const std::string& path);

}  // namespace vesk::platform
