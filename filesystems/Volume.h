#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/IoResult.h"

namespace vesk::filesystems {

// The bytes of one file system: a range of a disk, read through the disk's own descriptor, so
// that no partition device is needed. The descriptor belongs to the caller.
struct Volume {
    std::string diskPath;
    int fd = -1;
    std::uint64_t offset = 0;  // on the disk
    std::uint64_t size = 0;

    // Reads exactly buffer.size() bytes at `at` (counted from the volume's start); a read past the
    // volume's end fails with EINVAL, without touching the disk.
    platform::IoResult read(std::uint64_t at, std::span<std::byte> buffer) const;
};

}  // namespace vesk::filesystems
