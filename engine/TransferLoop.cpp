#include "engine/TransferLoop.h"

#include <algorithm>
#include <numeric>

#include "config/TextLookup.h"
#include "engine/BufferPool.h"
#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "engine/OrderedHasher.h"
#include "engine/OrderedRing.h"
#include "engine/RescuePasses.h"
#include "engine/RecordPacker.h"
#include "engine/StageThreads.h"
#include "engine/UnitReader.h"
#include "engine/WriteBatcher.h"
#include "engine/ZeroRunWriter.h"

namespace vesk::engine {
namespace {

constexpr std::size_t kReadBuffers = 4;

// Batches are whole units and, where a batch can hold the common multiple, whole pages too, so
// that large transfers stay page-aligned on the devices below.
std::size_t batchBufferBytes(std::size_t largestUnit) {
    const std::size_t common = std::lcm(largestUnit, platform::kDirectIoAlignment);
    const std::size_t step = common <= kBatchBytes ? common : largestUnit;
    return std::max(largestUnit, kBatchBytes / step * step);
}

// The write side: takes the units in order, reports them and writes them, gathered.
class UnitWriter {
public:
    UnitWriter(const RunShape& shape, const ReadPlan& plan, platform::IoHandle& destination,
               platform::IoHandle& imageFile, Checkpoint& checkpoint, RunReporter& reporter, BufferPool& pool)
        : shape_(shape), plan_(plan), imageFile_(imageFile), reporter_(reporter), pool_(pool),
          // A raw restore pads the image's last sector; the hash is of the image's data.
          hasher_(shape.hash, shape.operation == OperationKind::Restore ? shape.dataBytes : UINT64_MAX),
          batcher_(destination, checkpoint, [this](WriteEntry& entry, const platform::IoResult& written) {
              return reportWrite(entry, written);
          }) {}

    // Every unit of the ring, in order; Completed when the ring ran dry with everything written.
    RunOutcome writeAll(OrderedRing<UnitOutcome>& ring);
    std::uint64_t unwrittenSectors() const { return unwrittenSectors_; }
    std::uint64_t leftOutSectors() const { return leftOutSectors_; }
    std::string hash() { return hasher_.finish(); }

private:
    // Nothing, or why the run ends at this unit.
    std::optional<RunOutcome> take(UnitOutcome& unit);
    std::optional<RunOutcome> flush();
    bool reportWrite(WriteEntry& entry, const platform::IoResult& written);
    // The hasher gives buffers back from its own thread, also as it is destroyed: its callbacks
    // hold the pool itself, never this writer.
    std::function<void()> releaseAfterHash(int buffer) {
        if (buffer < 0) return {};
        return [&pool = pool_, buffer] { pool.release(buffer); };
    }
    RunOutcome endedBy(WriteBatcher::Status status) const {
        if (status == WriteBatcher::Status::Stopped) return RunOutcome::Stopped;
        return destinationRefused_ ? RunOutcome::DestinationFailed : RunOutcome::ImageIncomplete;
    }

    const RunShape& shape_;
    const ReadPlan& plan_;
    platform::IoHandle& imageFile_;
    RunReporter& reporter_;
    BufferPool& pool_;
    OrderedHasher hasher_;
    WriteBatcher batcher_;
    // A disk whose writes fail here and there keeps the rest of the copy, and the rows name the
    // holes; one that is full, read-only or gone, or that took no unit at all, holds no copy.
    bool destinationRefused_ = false;
    std::uint64_t unwrittenSectors_ = 0;
    std::uint64_t leftOutSectors_ = 0;
    std::uint64_t recordPosition_ = kFirstRecordOffset;
};

bool UnitWriter::reportWrite(WriteEntry& entry, const platform::IoResult& written) {
    const std::uint64_t bytesPerSector = plan_.bytesPerSector;
    if (!written) {
        reporter_.logFailure("IDS_FAIL_TO_WRITE", entry.failSection, entry.sector, written.error);
        // An image without this unit would put every later one in the wrong place or leave a
        // hole that reads as data.
        if (plan_.image) return false;
        if (platform::refusesEveryWrite(written.error)) {
            destinationRefused_ = true;
            return false;
        }
        unwrittenSectors_ += entry.hashed.size() / bytesPerSector;
    }
    reporter_.noteSectors(entry.sector, entry.hashed.size() / bytesPerSector, SectorState::Finished);
    reporter_.noteReached(entry.sector * bytesPerSector + entry.hashed.size());
    if (entry.reportsProgress) reporter_.progress(entry.sector);
    hasher_.add(entry.hashed, releaseAfterHash(entry.releaseBuffer));
    return true;
}

std::optional<RunOutcome> UnitWriter::flush() {
    if (auto status = batcher_.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
    return std::nullopt;
}

std::optional<RunOutcome> UnitWriter::take(UnitOutcome& unit) {
    const std::string_view product = config::kProductSection, imageSection = config::kImageSection;
    const bool fillUnit = unit.kind == UnitOutcome::Kind::Fill;
    if (unit.kind == UnitOutcome::Kind::Outside && !plan_.image) {
        // Not copied: the destination keeps what it held there, so no hash stands for it; the
        // map counts it done, so that no later pass reads it either.
        if (auto ended = flush()) return ended;
        reporter_.noteSectors(unit.sector, unit.sectors, SectorState::Finished);
        reporter_.noteReached((unit.sector + unit.sectors) * plan_.bytesPerSector);
        reporter_.progress(unit.sector);
        hasher_.leaveOut();
        return std::nullopt;
    }
    if (unit.kind == UnitOutcome::Kind::Deferred) {
        // Nothing is written yet; what the run knows of these sectors is in the map.
        const SectorState state = !unit.readFailed ? SectorState::NonTried
                                  : unit.sectors == 1 ? SectorState::Bad
                                                      : SectorState::NonTrimmed;
        reporter_.noteSectors(unit.sector, unit.sectors, state);
        reporter_.noteReached((unit.sector + unit.sectors) * plan_.bytesPerSector);
        hasher_.leaveOut(releaseAfterHash(unit.releaseBuffer));
        return std::nullopt;
    }
    if (unit.unreadable) {
        // A salvaged unit: its rows come after those of the writes before it.
        if (auto ended = flush()) return ended;
        for (const SectorRun& run : *unit.unreadable) {
            reporter_.logFailure("IDS_FAIL_TO_READ", product, run.first, unit.readError);
            reporter_.noteDamage(run.first, run.count, SectorDamage::Unreadable);
        }
    }
    if (unit.kind == UnitOutcome::Kind::Unreadable) {
        if (auto ended = flush()) return ended;
        reporter_.logFailure("IDS_FAIL_TO_READ", product, unit.sector, unit.readError);
        reporter_.noteDamage(unit.sector, unit.sectors, SectorDamage::Unreadable);
        if (!plan_.image) {
            // The destination keeps what it held there.
            leftOutSectors_ += unit.sectors;
            reporter_.noteReached((unit.sector + unit.sectors) * plan_.bytesPerSector);
            reporter_.progress(unit.sector);
            hasher_.leaveOut(releaseAfterHash(unit.releaseBuffer));
            return std::nullopt;
        }
    }
    if (fillUnit) {
        reporter_.noteFilled(unit.sector, unit.sectors);
        reporter_.noteDamage(unit.sector, unit.sectors,
                             unit.readFailed ? SectorDamage::Unreadable : SectorDamage::FilledUnread);
    }
    WriteEntry entry;
    entry.sector = unit.sector;
    entry.releaseBuffer = unit.releaseBuffer;
    entry.reportsProgress = !fillUnit;
    entry.hashed = unit.bytes;
    if (!plan_.compressed) {
        entry.offset = unit.sector * plan_.bytesPerSector;
        entry.borrowed = unit.bytes;
        entry.failSection = fillUnit || !unit.tail ? product : imageSection;
    } else {
        // A record that would end past 4 GiB on FAT32: checked against the file as written.
        if (shape_.fat32Limit && !fillUnit && !unit.tail && recordPosition_ >= kFat32FileLimit) {
            if (auto ended = flush()) return ended;
            std::uint64_t imageBytes = 0;
            if (imageFile_.size(imageBytes) && imageBytes >= kFat32FileLimit) return RunOutcome::Fat32Limit;
        }
        entry.failSection = fillUnit ? product : imageSection;
        if (!unit.record) {
            // Neither deflated nor stored: the image cannot hold this unit.
            if (auto ended = flush()) return ended;
            reporter_.logFailure("IDS_FAIL_TO_WRITE", entry.failSection, unit.sector, 0);
            return RunOutcome::ImageIncomplete;
        }
        entry.offset = recordPosition_;
        entry.owned = std::move(*unit.record);
        recordPosition_ += entry.length();
    }
    if (auto status = batcher_.add(std::move(entry)); status != WriteBatcher::Status::Written) return endedBy(status);
    return std::nullopt;
}

RunOutcome UnitWriter::writeAll(OrderedRing<UnitOutcome>& ring) {
    while (true) {
        // Gathered units wait only while the next one is not ready yet.
        UnitOutcome* next = batcher_.empty() ? ring.front() : ring.tryFront();
        if (next == nullptr) {
            if (batcher_.empty()) return RunOutcome::Completed;
            if (auto ended = flush()) return *ended;
            continue;
        }
        UnitOutcome unit = std::move(*next);
        ring.pop();
        if (auto ended = take(unit)) return *ended;
    }
}

}  // namespace

void TransferLoop::startPacking(StageThreads& stages, OrderedRing<UnitOutcome>& ring) {
    const RunShape& shape = job_.shape;
    for (unsigned i = 0; i < workerThreadCount(environment_.workerThreads); ++i) {
        stages.start([&] {
            RecordPacker packer(environment_);
            auto pack = [&](UnitOutcome& unit) {
                const RecordPlace place{unit.sector * shape.bytesPerSector, shape.dataBytes};
                try {
                    unit.record = packer.pack(unit.bytes, place);
                } catch (...) {
                    unit.record.reset();
                }
            };
            while (ring.workOne(pack)) {
            }
        });
    }
}

void TransferLoop::startRescueMap() {
    const RunShape& shape = job_.shape;
    SectorStates states = job_.resumeFrom ? *job_.resumeFrom : SectorStates(shape.totalSectors);
    std::unique_ptr<MapJournal> journal;
    if (!job_.mapJournalPaths.empty()) {
        platform::IoHandle* destination = job_.destinationHandle.get();
        journal = std::make_unique<MapJournal>(
            job_.mapJournalPaths, MapIdentity{job_.sourceDetail, job_.destinationDetail}, shape.bytesPerSector,
            [destination] { return static_cast<bool>(destination->flush()); }, environment_.now);
    }
    reporter_.trackSectors(std::move(states), std::move(journal));
}

RunOutcome TransferLoop::run() {
    const RunShape& shape = job_.shape;
    const ReadPlan plan = readPlanOf(shape);
    // A rescue ends with its map saved, however it ends.
    struct SaveMapOnExit {
        RunReporter& reporter;
        ~SaveMapOnExit() { reporter.saveJournal(); }
    } saveMap{reporter_};
    if (plan.rescue) startRescueMap();
    const std::size_t largestUnit = std::max(plan.passes[0].unitBytes, plan.passes[1].unitBytes);
    const std::size_t bufferBytes = batchBufferBytes(largestUnit);
    BufferPool pool(kReadBuffers, bufferBytes);
    PatternBuffer fill(kFillByte, largestUnit);
    PatternBuffer zeros(std::byte{0}, largestUnit);
    // Packed records in flight are bounded by bytes, not by count.
    const std::size_t ringCapacity = plan.compressed
        ? std::clamp<std::size_t>((16u << 20) / largestUnit, 4, 512)
        : kReadBuffers * std::max<std::size_t>(1, bufferBytes / plan.bytesPerSector) + 256;
    OrderedRing<UnitOutcome> ring(ringCapacity);

    const bool rawRestore = shape.operation == OperationKind::Restore;
    RawImageSectors rawSource(*job_.sourceHandle, shape.dataBytes, shape.image);
    platform::IoHandle& source = rawRestore ? rawSource : *job_.sourceHandle;
    platform::IoHandle& imageFile = *job_.destinationHandle;
    // A raw image leaves holes where its data are zeros, a raw restore lets the disk zero them;
    // a clone writes as it reads, and a compressed image's records are never zeros.
    ZeroRunWriter zeroRuns(imageFile, plan.image ? ZeroRunWriter::Storage::Fresh : ZeroRunWriter::Storage::Written);
    platform::IoHandle& written = plan.compressed || shape.operation == OperationKind::Clone ? imageFile : zeroRuns;
    RawImageSectors rawImage(written, 0, shape.image);
    platform::IoHandle& destination = plan.image && !plan.compressed ? rawImage : written;

    RescuePasses rescue(source, destination, {plan.bytesPerSector, shape.sectorsPerTrack, plan.image}, job_,
                        checkpoint_, reporter_);
    // A run that goes on from a map reads only what the map leaves.
    if (plan.rescue && job_.resumeFrom) return rescue.run();

    UnitReader reader(source, job_, checkpoint_, pool, bufferBytes, ring, plan, fill, zeros);
    UnitWriter writer(shape, plan, destination, imageFile, checkpoint_, reporter_, pool);
    StageThreads stages([&] {
        ring.abort();
        pool.abort();
    });
    stages.start([&] { reader.run(); });
    if (plan.compressed) startPacking(stages, ring);

    if (const RunOutcome written = writer.writeAll(ring); written != RunOutcome::Completed) return written;
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    if (reader.failed()) return RunOutcome::OutOfResources;
    if (writer.unwrittenSectors() > 0 && writer.unwrittenSectors() + writer.leftOutSectors() == shape.totalSectors)
        return RunOutcome::DestinationFailed;
    stages.endOnTheirOwn();
    reporter_.state().summary.contentHash = writer.hash();
    return plan.rescue ? rescue.run() : RunOutcome::Completed;
}

}  // namespace vesk::engine
