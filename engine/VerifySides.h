#pragma once

// The two sides the verification compares, the data a copy was made from and the copy itself,
// each read in blocks ahead of the comparison on a thread of its own.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/BufferPool.h"
#include "engine/OrderedRing.h"
#include "engine/ReadAhead.h"
#include "engine/RunShape.h"
#include "streams/Packing.h"
#include "platform/AlignedBuffer.h"
#include "platform/IoHandle.h"

namespace vesk::streams {
class StreamDecoder;
}  // namespace vesk::streams

namespace vesk::engine {

inline constexpr std::uint64_t kVerifyAlign = platform::kDirectIoAlignment;

// Where the copy's units lie in its data: whole units first, then the sectors left one by one,
// as the copy moved them.
struct UnitGrid {
    std::uint64_t unitBytes = 0;
    std::uint64_t mainBytes = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t dataBytes = 0;

    std::uint64_t unitEnd(std::uint64_t start) const {
        return std::min(dataBytes, start + (start < mainBytes ? unitBytes : bytesPerSector));
    }
};

UnitGrid unitGridOf(const RunShape& shape);

using ByteRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // [begin, end) in the data

struct Block {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    const std::byte* data = nullptr;
    int buffer = -1;
    ByteRanges unreadable;  // units this side could not give
    bool broken = false;    // the side ends inside this block: its last unreadable range runs to the end
    int error = 0;
};

// One side of the comparison: fills a block of the data into a buffer of length + 2 x kVerifyAlign.
class Side {
public:
    virtual ~Side() = default;
    virtual void read(Block& block, std::byte* buffer) = 0;
};

// The data of a disk, or of a raw image after its header word.
class StorageSide final : public Side {
public:
    StorageSide(platform::IoHandle& handle, std::uint64_t base, const UnitGrid& grid);
    void read(Block& block, std::byte* buffer) override;

private:
    platform::IoHandle& handle_;
    std::uint64_t base_;
    const UnitGrid& grid_;
    std::uint64_t end_ = 0;
};

// The data of a compressed image: its records unpacked in order.
class RecordSide final : public Side {
public:
    RecordSide(platform::IoHandle& image, std::uint64_t fileBytes);
    void read(Block& block, std::byte* buffer) override;

private:
    bool nextRecord(Block& block);

    ReadAhead input_;
    std::uint64_t fileBytes_;
    std::uint64_t position_;
    platform::ByteBuffer data_;
    std::size_t used_ = 0;
    bool broken_ = false;
};

// The data of a plain image packed by a compressor: its stream unpacked again from the start.
class PackedSide final : public Side {
public:
    PackedSide(platform::IoHandle& image, std::uint64_t fileBytes, streams::Packing packing, unsigned threads);
    ~PackedSide() override;
    void read(Block& block, std::byte* buffer) override;

private:
    std::unique_ptr<streams::StreamDecoder> decoder_;
    bool broken_ = false;
};

// Reads one side's blocks ahead of the comparison, on a thread of its own.
class SideReader {
public:
    SideReader(Side& side, std::uint64_t dataBytes, std::uint64_t blockBytes);

    // The stage's body.
    void run();
    // The next block in order; nothing once the side has ended or was stopped.
    std::optional<Block> next();
    void release(const Block& block) { pool_.release(block.buffer); }
    void abort() {
        pool_.abort();
        blocks_.abort();
    }
    bool failed() const { return failed_; }

private:
    Side& side_;
    std::uint64_t dataBytes_;
    std::uint64_t blockBytes_;
    BufferPool pool_;
    // As many as the pool's buffers: a block holds one.
    OrderedRing<Block> blocks_;
    std::atomic<bool> failed_{false};
};

}  // namespace vesk::engine
