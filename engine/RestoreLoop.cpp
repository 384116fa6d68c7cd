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
#include "engine/RecordUnpacker.h"
#include "engine/StageThreads.h"
#include "engine/WriteBatcher.h"
#include "engine/ZeroBytes.h"
#include "engine/ZeroRunWriter.h"

namespace vesk::engine {

struct RestoreLoop::RecordOutcome {
    enum class Kind : unsigned char { Record, Damaged, Unreadable };
    Kind kind = Kind::Record;
    std::uint64_t position = 0;      // of the record's length field
    std::uint64_t nextPosition = 0;  // the record position after this record
    platform::ByteBuffer archive;
    platform::ByteBuffer data;
    std::size_t zeroBytes = 0;  // the data are this many zeros, held nowhere (data is empty)
    std::optional<RecordPlace> place;  // as the archive's comment states it
    bool extracted = false;
    std::size_t reservedBytes = 0;
    int readError = 0;
};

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

using RecordOutcome = RestoreLoop::RecordOutcome;

// What a record will hold in memory, in bytes: small records take whole pages each, so the
// budget counts the pages, not the bytes they hold. Its data are the size the archive declares,
// at most a unit.
std::size_t recordFootprint(std::size_t archiveBytes, const std::optional<ArchiveDirectory>& directory) {
    const std::uint64_t declared = directory ? directory->entryBytes : kMaxUnitBytes;
    const auto dataBytes = static_cast<std::size_t>(std::min<std::uint64_t>(declared, kMaxUnitBytes));
    return platform::ioMemoryFootprint(archiveBytes) + platform::ioMemoryFootprint(dataBytes) + kRecordOverheadBytes;
}

// The write side of a restore: the records' data, in order, from the start of the disk.
class RecordWriter {
public:
    RecordWriter(platform::IoHandle& disk, const RunShape& shape, std::uint64_t capacity, Checkpoint& checkpoint,
                 RunReporter& reporter, OrderedHasher& hasher, ByteBudget& budget)
        : shape_(shape), capacity_(capacity), reporter_(reporter), hasher_(hasher), budget_(budget),
          batcher_(disk, checkpoint, [this](WriteEntry& entry, const platform::IoResult& written) {
              return reportWrite(entry, written);
          }) {}

    // Every record of the ring, in order; Completed when the ring ran dry with everything written.
    RunOutcome writeAll(OrderedRing<RecordOutcome>& ring);
    const RecordSequence& sequence() const { return sequence_; }
    std::uint64_t writtenBytes() const { return writePosition_; }
    std::uint64_t unwrittenBytes() const { return unwrittenBytes_; }

private:
    bool reportWrite(WriteEntry& entry, const platform::IoResult& written) {
        if (!written) {
            reporter_.logFailure("IDS_FAIL_TO_WRITE", config::kProductSection, entry.sector, written.error);
            if (platform::refusesEveryWrite(written.error)) return false;
            unwrittenBytes_ += entry.length();
        }
        reporter_.noteReached(entry.offset + entry.length());
        reporter_.setPosition(entry.progressPosition);
        reporter_.progress(entry.progressPosition);
        // The data's memory counts until the hash has taken it. The hasher may outlive this writer:
        // its callback holds the budget itself.
        auto release = [&budget = budget_, bytes = entry.reservedBytes] { budget.release(bytes); };
        if (entry.owned.empty()) hasher_.add(entry.borrowed, release);  // zeros, from the shared region
        else hasher_.add(std::move(entry.owned), release);
        return true;
    }
    // Nothing, or why the run ends at this record.
    std::optional<RunOutcome> take(RecordOutcome& next);
    // A record whose data lie wholly past the data to restore: its memory given back and its
    // progress reported, after what was gathered before it. Nothing, or why the run ends.
    std::optional<RunOutcome> passOver(RecordOutcome& next);

    const RunShape& shape_;
    std::uint64_t capacity_;
    RunReporter& reporter_;
    OrderedHasher& hasher_;
    ByteBudget& budget_;
    // A disk whose writes fail here and there keeps the rest of the copy, and the rows name the
    // holes; one that is full, read-only or gone, or that took no record at all, holds no copy.
    WriteBatcher batcher_;
    RecordSequence sequence_;
    std::uint64_t writePosition_ = 0;
    std::uint64_t unwrittenBytes_ = 0;
};

// The batcher fails only when the disk refused a write.
RunOutcome endedBy(WriteBatcher::Status status) {
    return status == WriteBatcher::Status::Stopped ? RunOutcome::Stopped : RunOutcome::DestinationFailed;
}

std::optional<RunOutcome> RecordWriter::passOver(RecordOutcome& next) {
    if (auto status = batcher_.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
    budget_.release(next.reservedBytes);
    reporter_.setPosition(next.nextPosition);
    reporter_.progress(next.nextPosition);
    return std::nullopt;
}

std::optional<RunOutcome> RecordWriter::take(RecordOutcome& next) {
    if (next.kind == RecordOutcome::Kind::Unreadable) {
        if (auto status = batcher_.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
        reporter_.logFailure("IDS_FAIL_TO_READ", config::kProductSection, next.position, next.readError);
        return RunOutcome::ExtractFailed;
    }
    // Checked here, in order: the image may have changed since the walk.
    std::size_t dataBytes = next.zeroBytes > 0 ? next.zeroBytes : next.data.size();
    if (next.kind == RecordOutcome::Kind::Damaged || !next.extracted || sequence_.add(dataBytes, next.place))
        return RunOutcome::ExtractFailed;
    if (shape_.recordsPastDataEnd) {
        if (writePosition_ >= shape_.dataBytes) return passOver(next);
        // The record that holds the end of the data to restore keeps just that much.
        if (dataBytes > shape_.dataBytes - writePosition_) {
            dataBytes = static_cast<std::size_t>(shape_.dataBytes - writePosition_);
            if (next.zeroBytes > 0) next.zeroBytes = dataBytes;
            else next.data.resize(dataBytes);
        }
    }
    if (writePosition_ > capacity_ || dataBytes > capacity_ - writePosition_) return RunOutcome::PastDiskEnd;
    WriteEntry entry;
    entry.offset = writePosition_;
    if (next.zeroBytes > 0) entry.borrowed = sharedZeros(next.zeroBytes);
    else entry.owned = std::move(next.data);
    entry.sector = writePosition_ / std::max<std::uint64_t>(1, shape_.bytesPerSector);
    entry.progressPosition = next.nextPosition;
    entry.reservedBytes = next.reservedBytes;
    writePosition_ += dataBytes;
    if (auto status = batcher_.add(std::move(entry)); status != WriteBatcher::Status::Written) return endedBy(status);
    return std::nullopt;
}

RunOutcome RecordWriter::writeAll(OrderedRing<RecordOutcome>& ring) {
    RunOutcome ending = RunOutcome::Completed;
    while (true) {
        // Gathered records own their bytes, so waiting for the next one holds nothing back:
        // the disk gets large writes even while the workers are still inflating.
        RecordOutcome* next = ring.front();
        if (next == nullptr) break;
        auto ended = take(*next);
        if (ended && (*ended == RunOutcome::Stopped || *ended == RunOutcome::DestinationFailed)) return *ended;
        if (ended) {
            ending = *ended;
            break;
        }
        ring.pop();
    }
    // Every record before a damaged one is written first.
    if (auto status = batcher_.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
    return ending;
}

}  // namespace

RunOutcome RestoreLoop::run() {
    ByteBudget budget(kBytesInFlight);
    RunOutcome outcome = restoreRecords(budget);
    reporter_.state().peakBytesInFlight = budget.peak();
    return outcome;
}

void RestoreLoop::readRecords(OrderedRing<RecordOutcome>& ring, ByteBudget& budget, std::atomic<bool>& failed) {
    try {
        const std::uint64_t fileSize = job_.shape.imageFileBytes;
        ReadAhead input(*job_.sourceHandle, fileSize, kReadAheadBytes);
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
        failed = true;
        ring.abort();
    }
}

void RestoreLoop::startInflating(StageThreads& stages, OrderedRing<RecordOutcome>& ring) {
    for (unsigned i = 0; i < workerThreadCount(environment_.workerThreads); ++i) {
        stages.start([&] {
            RecordUnpacker unpacker;
            auto inflate = [&unpacker](RecordOutcome& record) {
                try {
                    const RecordUnpacker::Unpacked unpacked = unpacker.unpack(record.archive, kMaxUnitBytes, record.data);
                    record.zeroBytes = unpacked.zeroBytes;
                    // A record without data would shift every later one.
                    record.extracted = unpacked.ok && (unpacked.zeroBytes > 0 || !record.data.empty());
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
}

RunOutcome RestoreLoop::restoreRecords(ByteBudget& budget) {
    OrderedRing<RecordOutcome> ring(kRingRecords);
    std::atomic<bool> readerFailed{false};
    StageThreads stages([&] {
        ring.abort();
        budget.abort();
    });
    stages.start([&] { readRecords(ring, budget, readerFailed); });
    startInflating(stages, ring);

    OrderedHasher hasher(job_.shape.hash);
    // Runs of zeros are handed to the disk to zero, or left as holes in a file.
    ZeroRunWriter disk(*job_.destinationHandle);
    RecordWriter writer(disk, job_.shape, job_.destinationBytes, checkpoint_, reporter_, hasher, budget);
    const RunOutcome ending = writer.writeAll(ring);
    if (ending != RunOutcome::Completed) return ending;
    if (readerFailed) return RunOutcome::OutOfResources;
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    // An image that was cut, or that holds nothing, gives no disk to complete.
    if (writer.sequence().records() == 0 || writer.sequence().end()) return RunOutcome::ExtractFailed;
    if (writer.unwrittenBytes() > 0 && writer.unwrittenBytes() == writer.writtenBytes()) return RunOutcome::DestinationFailed;
    stages.endOnTheirOwn();
    reporter_.state().summary.contentHash = hasher.finish();
    return RunOutcome::Completed;
}

}  // namespace vesk::engine
