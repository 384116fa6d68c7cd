#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::platform {

// What makes a disk (or a file standing in for one) the one the user chose, as far as the system
// can tell: the same device number can name another medium after a swap, and a loop device
// another file after it was detached and set up again. The kernel's disk sequence number changes
// with every new medium and every new loop set-up; the rest catches what it cannot (a kernel
// without it, a file replaced under its name).
struct DeviceIdentity {
    bool blockDevice = false;
    std::uint64_t device = 0;  // block device: st_rdev; file: st_dev
    std::uint64_t inode = 0;   // file: st_ino
    std::uint64_t sizeBytes = 0;
    std::uint64_t diskSequence = 0;  // 0 where the kernel keeps none
    std::string serial;
    // A loop device: the file it serves, as the kernel names it, and the part of it.
    std::string loopBackingFile;
    std::uint64_t loopOffset = 0;
    std::uint64_t loopSizeLimit = 0;

    bool operator==(const DeviceIdentity&) const = default;
};

// Of the open descriptor, through fstat and sysfs: nothing (errno) for anything but a block
// device or a regular file.
std::optional<DeviceIdentity> identityOfDescriptor(int fd);

// Of the block device or file at `path`, without opening it for writing (and without waiting on
// a FIFO); nothing (errno) when it is neither or cannot be examined.
std::optional<DeviceIdentity> identityAt(const std::string& path);

// What differs between two identities, in a few English words ("the disk sequence number").
std::string identityDifference(const DeviceIdentity& chosen, const DeviceIdentity& found);

}  // namespace vesk::platform
