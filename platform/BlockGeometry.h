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
// none). Regular file: its size. Nothing (errno set) for anything else or a failed open.
std::optional<BlockGeometry> queryGeometry(const std::string& path);

}  // namespace vesk::platform
