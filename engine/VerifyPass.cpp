/*
 * Reads back a finished copy and compares it with what it was copied from. run picks a Side for
 * each, a SideReader on its own thread reads each in blocks of whole units, and BlockComparison
 * compares each pair, making a row for each unit that differs or cannot be read and leaving out
 * units the damage map holds. The counts, bytes checked and time go into the run's summary.
 */
#include "engine/VerifyPass.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

#include "engine/DomainSide.h"
#include "engine/ImageFormat.h"
#include "engine/StageThreads.h"
#include "engine/VerifySides.h"

namespace vesk::engine {
namespace {

// run rounds this down to whole units, with at least one unit per block.
constexpr std::uint64_t kTargetBlockBytes = 4u << 20;

bool overlaps(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
    // Ranges are half-open: [begin,end) meets one when each starts before the other ends.
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) { return range.first < end && begin < range.second; });
}

// Compares pairs of blocks unit by unit, leaving out units the copy could not be given, and
// makes a row for each unit that differs or that a side cannot give.
class BlockComparison {
public:
    BlockComparison(const UnitGrid& grid, const DamageMap& damage, RunReporter& reporter)
        : grid_(grid), damage_(damage), reporter_(reporter) {}

    // False once a side has ended inside this pair.
    bool compare(const Block& e, const Block& a);
    std::uint64_t differing() const { return differing_; }

private:
    void differ(const char* key, std::uint64_t unit, int error) {
        // Rows name the sector where the unit starts: byte offset 8192 with 512-byte sectors is
        // sector 16.
        reporter_.verifyRow(key, unit / grid_.bytesPerSector, error);
        ++differing_;
    }

    const UnitGrid& grid_;
    const DamageMap& damage_;
    RunReporter& reporter_;
    std::uint64_t differing_ = 0;
};

bool BlockComparison::compare(const Block& e, const Block& a) {
    const std::uint64_t bytesPerSector = grid_.bytesPerSector;
    std::uint64_t end = e.offset + e.length;
    const Block* broken = e.broken ? &e : a.broken ? &a : nullptr;
    // A broken block is compared only up to where its last unreadable range begins, so it must
    // hold at least one such range.
    if (broken != nullptr) end = std::min(end, broken->unreadable.back().first);
    // With nothing unreadable on either side, one memcmp of the whole block settles it.
    if (e.unreadable.empty() && a.unreadable.empty() && std::memcmp(e.data, a.data, e.length) == 0) return true;
    for (std::uint64_t unit = e.offset; unit < end; unit = grid_.unitEnd(unit)) {
        const std::uint64_t unitEnd = grid_.unitEnd(unit);
        const std::uint64_t firstSector = unit / bytesPerSector;
        // The sector count rounds up: 4096 bytes at 512 per sector is 8 sectors.
        if (damage_.touches(firstSector, (unitEnd - unit + bytesPerSector - 1) / bytesPerSector)) continue;
        if (overlaps(e.unreadable, unit, unitEnd) || overlaps(a.unreadable, unit, unitEnd)) {
            // The error reported is the expected side's when its block is unreadable there, else
            // the actual side's.
            differ("IDS_VERIFY_UNREADABLE", unit, overlaps(e.unreadable, unit, unitEnd) ? e.error : a.error);
            continue;
        }
        // One index serves both buffers, as the pair starts at the same offset.
        const auto at = static_cast<std::size_t>(unit - e.offset);
        if (std::memcmp(e.data + at, a.data + at, static_cast<std::size_t>(unitEnd - unit)) != 0)
            differ("IDS_VERIFY_DIFFERS", unit, 0);
    }
    if (broken == nullptr) return true;
    // The rest cannot be compared: one row where it begins.
    differ("IDS_VERIFY_UNREADABLE", end, broken->error);
    return false;
}

}  // namespace

std::unique_ptr<Side> VerifyPass::expectedSide(const UnitGrid& grid) {
    const RunShape& shape = job_.shape;
    platform::IoHandle& source = *job_.sourceHandle;
    // Compressed and packed images are decoded from the image file; otherwise the source is read
    // directly, a limited domain only over its ranges, and a restore from the offset
    // sectorsStartOf gives.
    if (shape.compressedRestore()) return std::make_unique<RecordSide>(source, shape.imageFileBytes);
    if (shape.packedRestore())
        return std::make_unique<PackedSide>(source, shape.imageFileBytes, shape.packing,
                                            workerThreadCount(environment_.workerThreads));
    if (shape.domain.limited()) return std::make_unique<DomainStorageSide>(source, 0, grid, shape.domain);
    return std::make_unique<StorageSide>(source, shape.operation == OperationKind::Restore ? sectorsStartOf(shape.image) : 0, grid);
}

std::unique_ptr<Side> VerifyPass::actualSide(platform::IoHandle& copy, const UnitGrid& grid) {
    const RunShape& shape = job_.shape;
    if (shape.compressedImage()) {
        std::uint64_t fileBytes = 0;
        // A size that cannot be read leaves the record side 0 bytes.
        if (!copy.size(fileBytes)) fileBytes = 0;
        return std::make_unique<RecordSide>(copy, fileBytes);
    }
    const std::uint64_t copyStart = shape.operation == OperationKind::Image ? sectorsStartOf(shape.image) : 0;
    if (shape.domain.limited()) return std::make_unique<DomainStorageSide>(copy, copyStart, grid, shape.domain);
    return std::make_unique<StorageSide>(copy, copyStart, grid);
}

VerifyResult VerifyPass::run() {
    const RunShape& shape = job_.shape;
    UnitGrid grid = unitGridOf(shape);
    // A packed image that records no size: what the copy unpacked.
    if (shape.sizeUnknown) {
        // The main part is rounded down to whole units: 10,000 bytes with 4096-byte units gives
        // 8192.
        grid.dataBytes = reporter_.state().unpackedBytes;
        grid.mainBytes = grid.dataBytes / grid.unitBytes * grid.unitBytes;
    }
    RunSummary& summary = reporter_.state().summary;

    reporter_.verifyStarted(grid.dataBytes);
    const auto started = std::chrono::steady_clock::now();
    // A new image is read back where it is written: it gets its name only after this check.
    const platform::NewImageFile* newImage = newImageOf(job_);
    const std::string copyPath = newImage != nullptr                         ? newImage->writingPath()
                                 : shape.operation == OperationKind::Image ? job_.imagePath
                                                                           : job_.destinationPath;
    std::unique_ptr<platform::IoHandle> copy = environment_.openReadBack(copyPath);
    // A copy that cannot be opened counts as one differing unit, reported with errno as it stands.
    if (!copy) {
        reporter_.verifyRow("IDS_VERIFY_UNREADABLE", 0, errno);
        summary.differingUnits = 1;
        return VerifyResult::Differs;
    }
    std::unique_ptr<Side> expected = expectedSide(grid), actual = actualSide(*copy, grid);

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

    BlockComparison comparison(grid, reporter_.damage(), reporter_);
    VerifyResult result = VerifyResult::Matches;
    std::uint64_t compared = 0;
    while (compared < grid.dataBytes) {
        if (!checkpoint_.pass()) {
            result = VerifyResult::Stopped;
            break;
        }
        std::optional<Block> e = expectedReader.next();
        std::optional<Block> a = actualReader.next();
        // A side that gives no block ends the loop; compared stays at the end of the last pair.
        if (!e || !a) break;
        const bool goOn = comparison.compare(*e, *a);
        // Both readers split the same length by the same block size, so the pair covers the same
        // bytes.
        compared = e->offset + e->length;
        expectedReader.release(*e);
        actualReader.release(*a);
        reporter_.verifyProgress(compared, grid.dataBytes);
        if (!goOn) break;
    }
    if (expectedReader.failed() || actualReader.failed()) throw std::bad_alloc();
    // A stop asked while the last block was compared still makes the result Stopped.
    if (result != VerifyResult::Stopped && checkpoint_.stopRequested()) result = VerifyResult::Stopped;
    summary.differingUnits = comparison.differing();
    summary.verifiedBytes = compared;
    summary.verifySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A stopped check reports Stopped even when it found differences; its counts are still in the
    // summary.
    if (result == VerifyResult::Stopped) return result;
    return comparison.differing() == 0 ? VerifyResult::Matches : VerifyResult::Differs;
}

}  // namespace vesk::engine
