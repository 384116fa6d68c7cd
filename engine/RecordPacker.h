#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include "engine/EngineEnvironment.h"
#include "engine/ImageFormat.h"

namespace vesk::engine {

// Packs units into chunk records for one packing thread: deflated, or stored when deflate
// cannot be had. A unit of zeros is not deflated again: the record made for the first one of
// its size is copied with its place restated, so every all-zero unit of a size gets the same
// record but for where it belongs (and it keeps the packing time of the first).
class RecordPacker {
public:
    explicit RecordPacker(const EngineEnvironment& environment) : environment_(environment) {}

    // Nothing when the unit could not be packed.
    std::optional<platform::ByteBuffer> pack(std::span<const std::byte> unit, const RecordPlace& place);

private:
    std::optional<platform::ByteBuffer> packAnew(std::span<const std::byte> unit, const RecordPlace& place);

    const EngineEnvironment& environment_;
    // One record per unit size: the main pass's units and the single sectors after them.
    struct ZeroRecord {
        std::size_t unitBytes;
        platform::ByteBuffer record;
    };
    std::vector<ZeroRecord> zeroRecords_;
};

}  // namespace vesk::engine
