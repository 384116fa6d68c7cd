#pragma once

#include <cstdint>
#include <string>

#include "platform/IoHandle.h"

namespace vesk::engine {

// The SHA-256 of what a disk holds, or of the data an image holds for a disk (a raw image
// without its header word, a compressed image's records unpacked in order), so that a copy can
// be checked against its source with one command. `hex` is empty when it could not be read, and
// `problem` then says why.
struct ContentHash {
    std::string hex;
    std::string problem;
};

// The first `bytes` bytes of the disk.
ContentHash hashDisk(platform::IoHandle& disk, std::uint64_t bytes);
// The data of an image file.
ContentHash hashImage(platform::IoHandle& image);

}  // namespace vesk::engine
