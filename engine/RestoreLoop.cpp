#include "engine/RestoreLoop.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "config/TextLookup.h"
#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "engine/OrderedHasher.h"
#include "engine/OrderedRing.h"
#include "engine/ReadAhead.h"
#include "engine/RecordSequence.h"
#include "engine/StageThreads.h"
#include "engine/WriteBatcher.h"

namespace vesk::engine {
namespace {

constexpr std::size_t kReadAheadBytes = 1u << 20;
// Records are small when their data compress well: the ring holds many, the budget bounds them.
constexpr std::size_t kRingRecords = 4096;
// What a record costs beside its buffers: its slot, its entry in the write batch and in the
// hash queue.
constexpr std::size_t kRecordOverheadBytes = 512;

// The writer waits for the next record while it holds a gathered batch; the budget must then
// still let the reader bring that record in.
static_assert(RestoreLoop::kBytesInFlight >= 2 * kBatchBytes + 2 * (kMaxRecordArchiveBytes + kMaxUnitBytes +
                                                                     2 * platform::kDirectIoAlignment + kRecordOverheadBytes));

struct RecordOutcome {
    enum class Kind : unsigned char { Record, Damaged, Unreadable };
    Kind kind = Kind::Record;
    std::uint64_t position = 0;      // of the record's length field
    std::uint64_t nextPosition = 0;  // the record position after this record
    platform::ByteBuffer archive;
    platform::ByteBuffer data;
    std::optional<RecordPlace> place;  // as the archive's comment states it
    bool extracted = false;
    std::size_t reservedBytes = 0;
    int readError = 0;
};

// What a record will hold in memory, in bytes: small records take whole pages each, so the
// budget counts the pages, not the bytes they hold. Its data are the size the archive declares,
// at most a unit.
std::size_t recordFootprint(std::size_t archiveBytes, const std::optional<ArchiveDirectory>& directory) {
    const std::uint64_t declared = directory ? directory->entryBytes : kMaxUnitBytes;
    const auto dataBytes = static_cast<std::size_t>(std::min<std::uint64_t>(declared, kMaxUnitBytes));
    return platform::ioMemoryFootprint(archiveBytes) + platform::ioMemoryFootprint(dataBytes) + kRecordOverheadBytes;
}

}  // namespace

RunOutcome RestoreLoop::run() {
    ByteBudget budget(kBytesInFlight);
    RunOutcome outcome = restoreRecords(budget);
    reporter_.state().peakBytesInFlight = budget.peak();
    return outcome;
}

RunOutcome RestoreLoop::restoreRecords(ByteBudget& budget) {
    platform::IoHandle& image = *job_.sourceHandle;
    platform::IoHandle& disk = *job_.destinationHandle;
    const std::uint64_t fileSize = job_.chunkCount;
    OrderedRing<RecordOutcome> ring(kRingRecords);
    std::atomic<bool> readerFailed{false};

    StageThreads stages([&] {
        ring.abort();
        budget.abort();
    });
    stages.start([&] {
        try {
            ReadAhead input(image, fileSize, kReadAheadBytes);
            std::uint64_t position = kFirstRecordOffset;
            while (position < fileSize) {
                if (!checkpoint_.pass()) {
                    ring.abort();
                    return;
                }
                RecordOutcome record;
                record.position = position;
                ChunkRecordRead read = readChunkRecord(input, position, fileSize, kMaxRecordArchiveBytes);
                if (read.status != ChunkRecordRead::Status::Ok) {
                    record.kind = read.status == ChunkRecordRead::Status::ReadFailed ? RecordOutcome::Kind::Unreadable
                                                                                     : RecordOutcome::Kind::Damaged;
                    record.readError = read.error;
                    ring.push(std::move(record), false);
                    break;
                }
                const std::optional<ArchiveDirectory> directory = readArchiveDirectory(read.archive);
                record.reservedBytes = recordFootprint(read.archive.size(), directory);
                if (directory) record.place = directory->place;
                if (!budget.acquire(record.reservedBytes)) return;
                record.archive = std::move(read.archive);
                position = read.nextPosition;
                record.nextPosition = position;
                if (!ring.push(std::move(record), true)) return;
            }
            ring.finish();
        } catch (...) {
            readerFailed = true;
            ring.abort();
        }
    });
    for (unsigned i = 0; i < workerThreadCount(environment_.workerThreads); ++i) {
        stages.start([&] {
            auto inflate = [](RecordOutcome& record) {
                try {
                    // A record without data would shift every later one.
                    record.extracted = extractChunk(record.archive, kMaxUnitBytes, record.data) && !record.data.empty();
                } catch (...) {
                    record.extracted = false;
                }
                // Gives the memory back now: the ring keeps its slots, and `= {}` would keep the capacity.
                record.archive = platform::ByteBuffer();
            };
            while (ring.workOne(inflate)) {
            }
        });
    }

    OrderedHasher hasher;
    const std::uint64_t bytesPerSector = std::max<std::uint64_t>(1, job_.bytesPerSector);
    // A disk whose writes fail here and there keeps the rest of the copy, and the rows name the
    // holes; one that is full, read-only or gone, or that took no record at all, holds no copy.
    std::uint64_t unwrittenBytes = 0;
    WriteBatcher batcher(disk, checkpoint_, [&](WriteEntry& entry, const platform::IoResult& written) {
        if (!written) {
            reporter_.logFailure("IDS_FAIL_TO_WRITE", config::kProductSection, entry.sector, written.error);
            if (platform::refusesEveryWrite(written.error)) return false;
            unwrittenBytes += entry.length();
        }
        reporter_.noteReached(entry.offset + entry.length());
        reporter_.setPosition(entry.progressPosition);
        reporter_.progress(entry.progressPosition);
        // The data's memory counts until the hash has taken it.
        hasher.add(std::move(entry.owned), [&budget, bytes = entry.reservedBytes] { budget.release(bytes); });
        return true;
    });
    // The batcher fails only when the disk refused a write.
    auto endedBy = [](WriteBatcher::Status status) {
        return status == WriteBatcher::Status::Stopped ? RunOutcome::Stopped : RunOutcome::DestinationFailed;
    };
    const std::uint64_t capacity = job_.destinationBytes;
    std::uint64_t writePosition = 0;
    RecordSequence sequence;
    RunOutcome ending = RunOutcome::Completed;
    while (true) {
        // Gathered records own their bytes, so waiting for the next one holds nothing back:
        // the disk gets large writes even while the workers are still inflating.
        RecordOutcome* next = ring.front();
        if (next == nullptr) break;
        if (next->kind == RecordOutcome::Kind::Unreadable) {
            if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
            reporter_.logFailure("IDS_FAIL_TO_READ", config::kProductSection, next->position, next->readError);
            ending = RunOutcome::ExtractFailed;
            break;
        }
        // Checked here, in order: the image may have changed since the walk.
        if (next->kind == RecordOutcome::Kind::Damaged || !next->extracted ||
            sequence.add(next->data.size(), next->place)) {
            ending = RunOutcome::ExtractFailed;
            break;
        }
        if (writePosition > capacity || next->data.size() > capacity - writePosition) {
            ending = RunOutcome::PastDiskEnd;
            break;
        }
        WriteEntry entry;
        entry.offset = writePosition;
        entry.owned = std::move(next->data);
        entry.sector = writePosition / bytesPerSector;
        entry.progressPosition = next->nextPosition;
        entry.reservedBytes = next->reservedBytes;
        ring.pop();
        writePosition += entry.owned.size();
        if (auto status = batcher.add(std::move(entry)); status != WriteBatcher::Status::Written) return endedBy(status);
    }
    // Every record before a damaged one is written first.
    if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
    if (ending != RunOutcome::Completed) return ending;
    if (readerFailed) return RunOutcome::OutOfResources;
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    // An image that was cut, or that holds nothing, gives no disk to complete.
    if (sequence.records() == 0 || sequence.end()) return RunOutcome::ExtractFailed;
    if (unwrittenBytes > 0 && unwrittenBytes == writePosition) return RunOutcome::DestinationFailed;
    stages.endOnTheirOwn();
    reporter_.state().summary.contentHash = hasher.finish();
    return RunOutcome::Completed;
}

}  // namespace vesk::engine
