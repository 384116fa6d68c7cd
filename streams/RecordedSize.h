#pragma once

#include <cstdint>
#include <optional>

#include "platform/IoHandle.h"
#include "streams/Packing.h"

namespace vesk::streams {

// The unpacked size a packed file records of itself, read without unpacking: an xz file's index,
// the content sizes of every zstd frame. Nothing when the packing records none (bzip2), when it
// cannot be trusted (gzip keeps only the last member's size, modulo 4 GiB), when a frame leaves
// it out, or when the file cannot be read that far: the size is then only known once unpacked.
std::optional<std::uint64_t> recordedSize(Packing packing, platform::IoHandle& file, std::uint64_t fileBytes);

}  // namespace vesk::streams
