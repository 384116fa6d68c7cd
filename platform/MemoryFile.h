#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/FileHandle.h"

namespace vesk::platform {

// A file in memory only (memfd) of `size` bytes, zeros except `start` at its first byte, for a
// library that reads a disk by path from bytes the program holds. Sparse: only `start` takes
// memory. Invalid, with errno, when it cannot be made.
FileHandle memoryFileWithStart(std::uint64_t size, std::span<const std::byte> start);

// A path that opens the file of `handle` again, for as long as the handle is open.
std::string pathOfDescriptor(const FileHandle& handle);

}  // namespace vesk::platform
