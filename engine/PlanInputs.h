#pragma once

// What the planner is given: what the system says, now, of the chosen disks and of the place of
// a new image. The planner itself asks the system nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DeviceIdentity.h"
#include "platform/StorageProbe.h"

namespace vesk::engine {

// A disk as a transfer sees it. A partial last sector is not part of it; the planner counts one
// of a file standing in for a disk as a whole sector, padded with zeros.
struct DiskGeometry {
    std::uint64_t sizeBytes = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;

    std::uint64_t totalSectors() const { return bytesPerSector == 0 ? 0 : sizeBytes / bytesPerSector; }
    std::uint64_t dataBytes() const { return totalSectors() * bytesPerSector; }
};

// One chosen disk: what the system says of its path, and the geometry the transfer uses (a
// device's own; for a file standing in for a disk, the one the user gave).
struct DiskChoice {
    platform::StorageProbe probe;
    DiskGeometry geometry;
    // What makes it this disk, taken with the probe: the disk opened later must still be it.
    std::optional<platform::DeviceIdentity> identity;
    // As a source: where a copy onto a smaller disk may stop, past its last partition (and a GPT's
    // backup table), as disks/ reads it from its table; 0 when it has none it can vouch for.
    std::uint64_t partitionsEnd = 0;
};

// A disk or file standing in for one at `path`: probed, and its identity taken, now; a block
// device's own geometry (a file's is the caller's to give).
DiskChoice chooseDisk(const std::string& path);

// Where a new image goes.
struct ImageTarget {
    platform::StorageProbe probe;  // of the image path: missing, or the older file there
    std::uint64_t freeBytes = 0;   // free bytes this user may write on its volume, when it was chosen
    bool fat32 = false;            // the volume cannot hold a file of 4 GiB
};

// The place of a new image at `path`, as the window and vesk-cli both take it: the path probed,
// the free space of its volume measured on the path itself (the current folder stays as it is),
// and whether the volume is FAT32. Nothing, with errno set, when the free space cannot be measured.
std::optional<ImageTarget> chooseImageTarget(const std::string& path);

}  // namespace vesk::engine
