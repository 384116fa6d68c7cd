/*
 * Provides the two sides a verification compares and a reader that runs one side ahead on its own
 * thread. Each side fills one block at a time into a pool buffer: StorageSide reads whole aligned
 * blocks and falls back to unit-by-unit reads on failure, RecordSide unpacks an image's records in
 * order, and PackedSide unpacks a compressor's stream. SideReader walks a side from offset zero to
 * the data's end, handing blocks on through an ordered ring, and stops after a block the side
 * marks broken.
 */
#include "engine/VerifySides.h"

#include "streams/StreamDecoder.h"

#include <cstring>

#include "engine/ImageFormat.h"
#include "engine/Limits.h"

namespace vesk::engine {
namespace {

constexpr std::uint64_t kAlign = kVerifyAlign;
// Each queued block holds a pool buffer until it is released, so a reader runs at most three
// blocks ahead of the comparison.
constexpr std::size_t kBlocksPerSide = 3;
constexpr std::size_t kRecordReadAhead = 1u << 20;

}  // namespace

// Example: 512-byte sectors and 63 per track give 32256-byte units, and 10 main units cover 322560
// bytes unless the data end sooner; a zero sector size or count is raised to one.
UnitGrid unitGridOf(const RunShape& shape) {
    UnitGrid grid;
    grid.bytesPerSector = std::max<std::uint64_t>(1, shape.bytesPerSector);
    grid.unitBytes = std::max<std::uint64_t>(1, shape.sectorsPerTrack) * grid.bytesPerSector;
    grid.dataBytes = shape.dataBytes;
    grid.mainBytes = std::min(grid.dataBytes, shape.mainPass.units * grid.unitBytes);
    return grid;
}

// The grid is held by reference and must outlive the side; when the handle cannot tell its size,
// the file is taken to end where the data end after base.
StorageSide::StorageSide(platform::IoHandle& handle, std::uint64_t base, const UnitGrid& grid)
    : handle_(handle), base_(base), grid_(grid) {
    if (!handle_.size(end_)) end_ = base_ + grid_.dataBytes;
}

void StorageSide::read(Block& block, std::byte* buffer) {
    const std::uint64_t at = base_ + block.offset;
    const std::uint64_t start = at / kAlign * kAlign;
    const std::uint64_t skew = at - start;
    block.data = buffer + skew;
    // Whole blocks of the storage, so that a handle without the page cache reads them from the
    // device; only a piece at the very end of a file may be less.
    const std::uint64_t wanted = skew + block.length;
    const std::uint64_t inFile = end_ > start ? end_ - start : 0;
    // The buffer's spare 2 x kAlign holds the rounding. Example with kAlign 4096: data at 5000 of
    // length 8192 start at 4096 with skew 904 and want 9096 bytes; a file ending at 12000 gives
    // whole = 4096 and a second read of 5000 bytes at 8192.
    const std::uint64_t whole = std::min((wanted + kAlign - 1) / kAlign * kAlign, inFile / kAlign * kAlign);
    platform::IoResult result = platform::IoResult::success();
    if (whole > 0) result = handle_.readAt(start, {buffer, static_cast<std::size_t>(whole)});
    if (result && whole < wanted)
        result = handle_.readAt(start + whole, {buffer + whole, static_cast<std::size_t>(wanted - whole)});
    if (result) return;
    // Unit by unit, so that only the units that cannot be read are left without data.
    const std::uint64_t end = block.offset + block.length;
    // Main units step by unitBytes and those after mainBytes by one sector; each lands where the
    // whole read would have put it, and error keeps the last failure's code.
    for (std::uint64_t unit = block.offset; unit < end; unit = grid_.unitEnd(unit)) {
        const std::uint64_t unitEnd = grid_.unitEnd(unit);
        std::span<std::byte> into(buffer + skew + (unit - block.offset), static_cast<std::size_t>(unitEnd - unit));
        if (auto read = handle_.readAt(base_ + unit, into); !read) {
            block.unreadable.emplace_back(unit, unitEnd);
            block.error = read.error;
        }
    }
}

RecordSide::RecordSide(platform::IoHandle& image, std::uint64_t fileBytes)
    : input_(image, fileBytes, kRecordReadAhead), fileBytes_(fileBytes), position_(kFirstRecordOffset) {}

void RecordSide::read(Block& block, std::byte* buffer) {
    block.data = buffer;
    std::uint64_t filled = 0;
    while (filled < block.length) {
        if (used_ < data_.size()) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(data_.size() - used_, block.length - filled));
            std::memcpy(buffer + filled, data_.data() + used_, count);
            used_ += count;
            filled += count;
            continue;
        }
        // After one failure every later block is unreadable from where its data stop, and broken
        // makes the reader stop after this block.
        if (broken_ || !nextRecord(block)) {
            broken_ = true;
            block.unreadable.emplace_back(block.offset + filled, block.offset + block.length);
            block.broken = true;
            return;
        }
    }
}

bool RecordSide::nextRecord(Block& block) {
    if (position_ >= fileBytes_) return false;  // the records end before the data does
    ChunkRecordRead record = readChunkRecord(input_, position_, fileBytes_, kMaxRecordArchiveBytes);
    if (record.status != ChunkRecordRead::Status::Ok) {
        block.error = record.error;
        return false;
    }
    if (!extractChunk(record.archive, kMaxUnitBytes, data_) || data_.empty()) return false;
    used_ = 0;
    position_ = record.nextPosition;
    return true;
}

PackedSide::PackedSide(platform::IoHandle& image, std::uint64_t fileBytes, streams::Packing packing, unsigned threads)
    : decoder_(streams::openDecoder(packing, image, fileBytes, threads)) {}

PackedSide::~PackedSide() = default;

void PackedSide::read(Block& block, std::byte* buffer) {
    block.data = buffer;
    std::size_t filled = 0;
    // No decoder, or a step shorter than the block, means the stream ended or broke there, so the
    // rest of the block is unreadable.
    if (decoder_ && !broken_) {
        const streams::StreamDecoder::Step step = decoder_->read({buffer, static_cast<std::size_t>(block.length)});
        filled = step.bytes;
        block.error = step.error;
    }
    if (filled == block.length) return;
    // The stream ends or breaks here: nothing after it can be compared.
    broken_ = true;
    block.unreadable.emplace_back(block.offset + filled, block.offset + block.length);
    block.broken = true;
}

SideReader::SideReader(Side& side, std::uint64_t dataBytes, std::uint64_t blockBytes)
    : side_(side), dataBytes_(dataBytes), blockBytes_(blockBytes),
      pool_(kBlocksPerSide, static_cast<std::size_t>(blockBytes + 2 * kAlign)), blocks_(kBlocksPerSide) {}

void SideReader::run() {
    try {
        for (std::uint64_t offset = 0; offset < dataBytes_;) {
            const int buffer = pool_.acquire();
            if (buffer < 0) break;
            Block block;
            block.offset = offset;
            block.length = std::min(blockBytes_, dataBytes_ - offset);
            block.buffer = buffer;
            side_.read(block, pool_.data(buffer));
            offset += block.length;
            const bool broken = block.broken;
            // A refused push means the ring was aborted; a broken block is still pushed first so
            // its unreadable tail is reported.
            if (!blocks_.push(std::move(block), false) || broken) break;
        }
    } catch (...) {
        failed_ = true;
    }
    // finish runs after an exception too, so next stops waiting; failed tells that end from a
    // normal one.
    blocks_.finish();
}

std::optional<Block> SideReader::next() {
    Block* front = blocks_.front();
    if (front == nullptr) return std::nullopt;
    Block block = std::move(*front);
    blocks_.pop();
    return block;
}

}  // namespace vesk::engine
