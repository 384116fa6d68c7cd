#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::platform {

// True when the mount holding `path` is a FAT file system (vfat/msdos): files stop below 4 GiB.
// A relative path, or one whose volume cannot be queried, is not FAT32. For a path that does
// not exist yet, its folder is asked.
bool isFat32Volume(const std::string& path);

// Total free bytes (f_bfree x f_frsize) of the volume holding `path`, or nothing with errno.
std::optional<std::uint64_t> totalFreeBytes(const std::string& path);

}  // namespace vesk::platform
