#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::platform {

// What a block device says about itself, or what a regular file stands for.
struct BlockGeometry {
    bool isBlockDevice = false;
    std::uint64_t sizeBytes = 0;
    std::uint64_t bytesPerSector = 0;   // 0 for a regular file: the caller decides
    std::uint64_t sectorsPerTrack = 0;  // 0 for a regular file: the caller decides
};

inline constexpr std::uint64_t kDefaultSectorsPerTrack = 63;

// Block device: BLKGETSIZE64, BLKSSZGET and HDIO_GETGEO (63 sectors per track when it reports
// none); for a user who may not open the device, the same size and sector size from sysfs (and
// 63 sectors per track). Regular file: its size. Nothing (errno set) for anything else.
std::optional<BlockGeometry> queryGeometry(const std::string& path);

// What sysfs says of the block device `deviceNumber` (st_rdev), readable by every user: its
// size, its logical sector size and whether it is read-only. Nothing when sysfs has no entry.
struct SysfsBlockFacts {
    std::uint64_t sizeBytes = 0;
    std::uint64_t bytesPerSector = 0;
    bool readOnly = false;
};
std::optional<SysfsBlockFacts> sysfsBlockFacts(std::uint64_t deviceNumber);

}  // namespace vesk::platform
