#pragma once

// What the system does with a disk that is about to be overwritten, as the confirmation warns of
// it and as the last check before the disk is opened refuses it. Pure: the probe is the input.

#include <optional>
#include <string>
#include <vector>

#include "engine/TransferObserver.h"
#include "platform/StorageProbe.h"

namespace vesk::engine {

struct DestinationUse {
    std::vector<std::string> mountPoints;   // file systems of the disk or its partitions
    std::vector<std::string> systemMounts;  // those of them the running system stands on
    std::vector<std::string> swapAreas;
    std::vector<std::string> holders;       // devices stacked on it (device mapper, RAID, loop devices)

    bool any() const { return !mountPoints.empty() || !swapAreas.empty() || !holders.empty(); }
    // The running system: its root, /boot or /boot/efi, or swap in use.
    bool runningSystem() const { return !systemMounts.empty() || !swapAreas.empty(); }
};

DestinationUse destinationUse(const platform::StorageProbe& destination);

// The confirmation's warnings, one line each: the running system first, then the mounts, then
// the holders. Nothing for a disk the system does not use.
std::vector<MessageText> destinationWarnings(const DestinationUse& use);

// "mounted at /media/a, swap on /dev/sdb2, held by dm-0": for the English detail lines.
std::string describeUse(const DestinationUse& use);

// The mount points, swap areas and holders as one list: names the user knows in every language.
std::string listUse(const DestinationUse& use);

}  // namespace vesk::engine
