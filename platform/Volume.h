#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::platform {

// True when the mount holding `path` is a FAT file system (vfat/msdos): files stop below 4 GiB.
// A relative path, or one whose volume cannot be queried, is not FAT32. For a path that does
// not exist yet, its folder is asked.
bool isFat32Volume(const std::string& path);

// The bytes a user may still write on the volume holding `path` (f_bavail x f_frsize: blocks
// reserved for root left out), or nothing with errno. What the image page shows and what the
// planner checks an image against.
std::optional<std::uint64_t> availableBytes(const std::string& path);

}  // namespace vesk::platform
