#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::platform {

// True when the mount holding `path` is a FAT file system (vfat/msdos): files stop below 4 GiB.
// A relative path, or one whose volume cannot be queried, is not FAT32. For a path that does
// not exist yet, its folder is asked.
bool isFat32Volume(const std::string& path);

// Free bytes this user may write (f_bavail x f_frsize) on the volume holding `path` (its nearest
// existing folder for a path that does not exist yet), or nothing with errno.
std::optional<std::uint64_t> availableBytes(const std::string& path);

}  // namespace vesk::platform
