/*
 * Keeps each read inside the volume, then reads the disk at the volume's offset plus `at`.
 */
#include "filesystems/Volume.h"

#include "platform/FileHandle.h"

namespace vesk::filesystems {

platform::IoResult Volume::read(std::uint64_t at, std::span<std::byte> buffer) const {
    // Comparing with size - at avoids the overflow that at + buffer.size() could hit.
    if (at > size || buffer.size() > size - at) return platform::IoResult::failure(EINVAL);
    return platform::readFully(fd, offset + at, buffer);
}

}  // namespace vesk::filesystems
