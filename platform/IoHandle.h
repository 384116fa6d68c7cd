#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/uio.h>

#include "platform/IoResult.h"

namespace vesk::platform {

// An open disk or image file as the engine sees it: whole-length positioned transfers.
// Implementations must accept any buffer address; aligned buffers are merely faster.
// One thread uses a handle at a time, except that reads and writes may come from two threads
// when they address different ranges.
class IoHandle {
public:
    virtual ~IoHandle() = default;

    virtual IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) = 0;
    virtual IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) = 0;

    // The pieces written back to back from `offset`, as one transfer where the handle can.
    // Fails as a whole; which piece failed is not reported.
    virtual IoResult writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces);

    virtual IoResult size(std::uint64_t& bytes) = 0;

    // Makes `length` bytes from `offset` read as zeros without writing them, where the storage
    // can: a hole in a file (which grows the file when the range ends past it), the device's own
    // zeroing on a block device. Fails with EOPNOTSUPP where it cannot (the default, a file
    // system without holes), and the caller then writes the zeros; any failure leaves the range
    // as it was or zeroed, never anything else.
    virtual IoResult zeroAt(std::uint64_t offset, std::uint64_t length);

    // Everything written so far reaches stable storage.
    virtual IoResult flush() = 0;
};

}  // namespace vesk::platform
