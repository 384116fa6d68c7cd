#include "engine/VerifyPass.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "config/TextLookup.h"
#include "engine/BufferPool.h"
#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "engine/ReadAhead.h"
#include "engine/StageThreads.h"
#include "platform/AlignedBuffer.h"

namespace vesk::engine {
namespace {

constexpr std::uint64_t kAlign = platform::kDirectIoAlignment;
constexpr std::uint64_t kTargetBlockBytes = 4u << 20;
constexpr std::size_t kBlocksPerSide = 3;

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

// One side of the comparison: fills a block of the data into a buffer of length + 2 x kAlign.
class Side {
public:
    virtual ~Side() = default;
    virtual void read(Block& block, std::byte* buffer) = 0;
};

// The data of a disk, or of a raw image after its header word.
class StorageSide final : public Side {
public:
    StorageSide(platform::IoHandle& handle, std::uint64_t base, const UnitGrid& grid) : handle_(handle), base_(base), grid_(grid) {
        if (!handle_.size(end_)) end_ = base_ + grid_.dataBytes;
    }

    void read(Block& block, std::byte* buffer) override {
        const std::uint64_t at = base_ + block.offset;
        const std::uint64_t start = at / kAlign * kAlign;
        const std::uint64_t skew = at - start;
        block.data = buffer + skew;
        // Whole blocks of the storage, so that a handle without the page cache reads them from the
        // device; only a piece at the very end of a file may be less.
        const std::uint64_t wanted = skew + block.length;
        const std::uint64_t inFile = end_ > start ? end_ - start : 0;
        const std::uint64_t whole = std::min((wanted + kAlign - 1) / kAlign * kAlign, inFile / kAlign * kAlign);
        platform::IoResult result = platform::IoResult::success();
        if (whole > 0) result = handle_.readAt(start, {buffer, static_cast<std::size_t>(whole)});
        if (result && whole < wanted)
            result = handle_.readAt(start + whole, {buffer + whole, static_cast<std::size_t>(wanted - whole)});
        if (result) return;
        // Unit by unit, so that only the units that cannot be read are left without data.
        const std::uint64_t end = block.offset + block.length;
        for (std::uint64_t unit = block.offset; unit < end; unit = grid_.unitEnd(unit)) {
            const std::uint64_t unitEnd = grid_.unitEnd(unit);
            std::span<std::byte> into(buffer + skew + (unit - block.offset), static_cast<std::size_t>(unitEnd - unit));
            if (auto read = handle_.readAt(base_ + unit, into); !read) {
                block.unreadable.emplace_back(unit, unitEnd);
                block.error = read.error;
            }
        }
    }

private:
    platform::IoHandle& handle_;
    std::uint64_t base_;
    const UnitGrid& grid_;
    std::uint64_t end_ = 0;
};

// The data of a compressed image: its records unpacked in order.
class RecordSide final : public Side {
public:
    RecordSide(platform::IoHandle& image, std::uint64_t fileBytes)
        : input_(image, fileBytes, 1u << 20), fileBytes_(fileBytes) {}

    void read(Block& block, std::byte* buffer) override {
        block.data = buffer;
        std::uint64_t filled = 0;
        while (filled < block.length) {
            if (used_ < data_.size()) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(data_.size() - used_, block.length - filled));
                std::memcpy(buffer + filled, data_.data() + used_, count);
                used_ += count;
                filled += count;
                continue;
            }
            if (broken_ || !nextRecord(block)) {
                broken_ = true;
                block.unreadable.emplace_back(block.offset + filled, block.offset + block.length);
                block.broken = true;
                return;
            }
        }
    }

private:
    bool nextRecord(Block& block) {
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

    ReadAhead input_;
    std::uint64_t fileBytes_;
    std::uint64_t position_ = kFirstRecordOffset;
    platform::ByteBuffer data_;
    std::size_t used_ = 0;
    bool broken_ = false;
};

// Reads one side's blocks ahead of the comparison, on a thread of its own.
class SideReader {
public:
    SideReader(Side& side, std::uint64_t dataBytes, std::uint64_t blockBytes)
        : side_(side), dataBytes_(dataBytes), blockBytes_(blockBytes),
          pool_(kBlocksPerSide, static_cast<std::size_t>(blockBytes + 2 * kAlign)) {}

    void run() {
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
                push(std::move(block));
                if (broken) break;
            }
        } catch (...) {
            failed_ = true;
        }
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // The next block in order; nothing once the side has ended or was stopped.
    std::optional<Block> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || closed_ || !blocks_.empty(); });
        if (aborted_ || blocks_.empty()) return std::nullopt;
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        return block;
    }

    void release(const Block& block) { pool_.release(block.buffer); }

    void abort() {
        pool_.abort();
        std::lock_guard lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }

    bool failed() const { return failed_; }

private:
    void push(Block block) {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        changed_.notify_all();
    }

    Side& side_;
    std::uint64_t dataBytes_;
    std::uint64_t blockBytes_;
    BufferPool pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> blocks_;
    bool closed_ = false;
    bool aborted_ = false;
    bool failed_ = false;
};

bool overlaps(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) { return range.first < end && begin < range.second; });
}

}  // namespace

VerifyResult VerifyPass::run() {
    const OperationKind operation = job_.operationKind;
    const bool restore = operation == OperationKind::Restore;
    const std::uint64_t bytesPerSector = std::max<std::uint64_t>(1, job_.bytesPerSector);
    UnitGrid grid;
    grid.bytesPerSector = bytesPerSector;
    grid.unitBytes = std::max<std::uint64_t>(1, job_.sectorsPerTrack) * bytesPerSector;
    grid.dataBytes = restore ? job_.imageDataBytes : job_.totalSectors * bytesPerSector;
    const std::uint64_t dataSectors = (grid.dataBytes + bytesPerSector - 1) / bytesPerSector;
    grid.mainBytes = std::min(grid.dataBytes, dataSectors / std::max<std::uint64_t>(1, job_.sectorsPerTrack) * grid.unitBytes);
    RunSummary& summary = reporter_.state().summary;

    reporter_.verifyStarted();
    const auto started = std::chrono::steady_clock::now();
    // A new image is read back where it is written: it gets its name only after this check.
    const platform::NewImageFile* newImage = newImageOf(job_);
    const std::string copyPath = newImage != nullptr                   ? newImage->writingPath()
                                 : operation == OperationKind::Image ? job_.imagePath
                                                                     : job_.destinationPath;
    std::unique_ptr<platform::IoHandle> copy = environment_.openReadBack(copyPath);
    if (!copy) {
        reporter_.verifyRow("IDS_VERIFY_UNREADABLE", 0, errno);
        summary.differingUnits = 1;
        return VerifyResult::Differs;
    }

    std::unique_ptr<Side> expected, actual;
    platform::IoHandle& source = *job_.sourceHandle;
    if (restore && job_.imageIsCompressed == 1)
        expected = std::make_unique<RecordSide>(source, job_.chunkCount);
    else
        expected = std::make_unique<StorageSide>(source, restore ? kImageHeaderBytes : 0, grid);
    if (operation == OperationKind::Image && job_.compressImage == 1) {
        std::uint64_t fileBytes = 0;
        if (!copy->size(fileBytes)) fileBytes = 0;
        actual = std::make_unique<RecordSide>(*copy, fileBytes);
    } else {
        actual = std::make_unique<StorageSide>(*copy, operation == OperationKind::Image ? kImageHeaderBytes : 0, grid);
    }

    // Blocks end on unit boundaries: whole units, and the single sectors after them divide a unit.
    const std::uint64_t blockBytes = std::max<std::uint64_t>(1, kTargetBlockBytes / grid.unitBytes) * grid.unitBytes;
    SideReader expectedReader(*expected, grid.dataBytes, blockBytes);
    SideReader actualReader(*actual, grid.dataBytes, blockBytes);
    StageThreads stages([&] {
        expectedReader.abort();
        actualReader.abort();
    });
    stages.start([&] { expectedReader.run(); });
    stages.start([&] { actualReader.run(); });

    const DamageMap& damage = reporter_.damage();
    std::uint64_t differing = 0;
    auto differ = [&](const char* key, std::uint64_t unit, int error) {
        reporter_.verifyRow(key, unit / bytesPerSector, error);
        ++differing;
    };
    // Compares one pair of blocks; false once a side has ended inside it.
    auto compare = [&](const Block& e, const Block& a) {
        std::uint64_t end = e.offset + e.length;
        const Block* broken = e.broken ? &e : a.broken ? &a : nullptr;
        if (broken != nullptr) end = std::min(end, broken->unreadable.back().first);
        if (e.unreadable.empty() && a.unreadable.empty() && std::memcmp(e.data, a.data, e.length) == 0) return true;
        for (std::uint64_t unit = e.offset; unit < end; unit = grid.unitEnd(unit)) {
            const std::uint64_t unitEnd = grid.unitEnd(unit);
            const std::uint64_t firstSector = unit / bytesPerSector;
            if (damage.touches(firstSector, (unitEnd - unit + bytesPerSector - 1) / bytesPerSector)) continue;
            if (overlaps(e.unreadable, unit, unitEnd) || overlaps(a.unreadable, unit, unitEnd)) {
                differ("IDS_VERIFY_UNREADABLE", unit, overlaps(e.unreadable, unit, unitEnd) ? e.error : a.error);
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(unit - e.offset);
            if (std::memcmp(e.data + at, a.data + at, static_cast<std::size_t>(unitEnd - unit)) != 0)
                differ("IDS_VERIFY_DIFFERS", unit, 0);
        }
        if (broken == nullptr) return true;
        // The rest cannot be compared: one row where it begins.
        differ("IDS_VERIFY_UNREADABLE", end, broken->error);
        return false;
    };

    VerifyResult result = VerifyResult::Matches;
    std::uint64_t compared = 0;
    while (compared < grid.dataBytes) {
        if (!checkpoint_.pass()) {
            result = VerifyResult::Stopped;
            break;
        }
        std::optional<Block> e = expectedReader.next();
        std::optional<Block> a = actualReader.next();
        if (!e || !a) break;
        const bool goOn = compare(*e, *a);
        compared = e->offset + e->length;
        expectedReader.release(*e);
        actualReader.release(*a);
        reporter_.verifyProgress(compared, grid.dataBytes);
        if (!goOn) break;
    }
    if (expectedReader.failed() || actualReader.failed()) throw std::bad_alloc();
    if (result != VerifyResult::Stopped && checkpoint_.stopRequested()) result = VerifyResult::Stopped;
    summary.differingUnits = differing;
    summary.verifiedBytes = compared;
    summary.verifySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (result == VerifyResult::Stopped) return result;
    return differing == 0 ? VerifyResult::Matches : VerifyResult::Differs;
}

}  // namespace vesk::engine
