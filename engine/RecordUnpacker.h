#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/AlignedBuffer.h"

namespace vesk::engine {

// Unpacks chunk records for one unpacking thread. Data that are all zeros are not kept: the
// record says how many zeros it holds instead, and the writer takes them from one shared buffer.
// A record whose archive is, but for its place statement, that of a record of zeros this thread
// unpacked before (an image writes the same record for every all-zero unit of a size) holds the
// same zeros: it is not inflated again.
class RecordUnpacker {
public:
    struct Unpacked {
        bool ok = false;
        // The data are this many zeros, and `out` is empty; 0 when `out` holds the data.
        std::size_t zeroBytes = 0;
    };

    // As extractChunk: entry 0 of `archive`, at most `maxBytes`, CRC checked.
    Unpacked unpack(std::span<const std::byte> archive, std::size_t maxBytes, platform::ByteBuffer& out);

private:
    struct KnownZeros {
        std::vector<std::byte> archive;  // before its place statement
        std::size_t zeroBytes;
    };
    // One per unit size, and only a few: the main pass's units and the single sectors.
    static constexpr std::size_t kMostKnown = 4;
    std::vector<KnownZeros> known_;
};

}  // namespace vesk::engine
