// The clone and image loop, and the restore of raw images: a read stage, optional packing on
// every core, and the write stage on the worker thread, which reports in unit order.

#include <algorithm>
#include <numeric>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "config/TextLookup.h"
#include "engine/BufferPool.h"
#include "engine/ChunkRecord.h"
#include "engine/Limits.h"
#include "engine/OrderedRing.h"
#include "engine/TransferEngine.h"
#include "engine/WorkerThreads.h"
#include "engine/WriteBatcher.h"
#include "platform/Volume.h"

namespace vesk::engine {
namespace {

constexpr std::uint64_t kFat32FileLimit = std::uint64_t{1} << 32;
constexpr std::size_t kReadBuffers = 4;

struct UnitOutcome {
    enum class Kind : unsigned char { Data, Fill, Unreadable };
    Kind kind = Kind::Data;
    bool tail = false;
    std::uint64_t sector = 0;
    std::span<const std::byte> bytes;  // Data: inside a read buffer; Fill: the fill pattern
    int releaseBuffer = -1;            // the read buffer to hand back once this unit is done
    std::optional<platform::ByteBuffer> archive;  // compressed image: the packed record
};

// One pass: the main pass over whole units, or the tail pass over single sectors.
struct Pass {
    bool tail = false;
    std::uint64_t firstSector = 0;
    std::uint64_t units = 0;
    std::uint64_t sectorsPerUnit = 0;
    std::size_t unitBytes = 0;

    std::uint64_t sectorOf(std::uint64_t unit) const { return firstSector + unit * sectorsPerUnit; }
};

// Where units are read and written, by operation.
struct Layout {
    std::uint64_t sourceBase = 0;       // 4 when the source is a raw image
    std::uint64_t destinationBase = 0;  // 4 when the destination is a raw image
    std::uint64_t bytesPerSector = 0;
    bool compressed = false;
    Pass passes[2];
};

Layout layoutOf(const TransferJob& job) {
    Layout layout;
    layout.bytesPerSector = job.bytesPerSector;
    layout.compressed = job.operationKind == OperationKind::Image && job.compressImage == 1;
    if (job.operationKind == OperationKind::Restore) layout.sourceBase = kImageHeaderBytes;
    if (job.operationKind == OperationKind::Image && !layout.compressed) layout.destinationBase = kImageHeaderBytes;
    layout.passes[0] = {false, 0, job.chunkCount, job.sectorsPerTrack,
                        static_cast<std::size_t>(job.sectorsPerTrack * job.bytesPerSector)};
    std::uint64_t firstTail = job.chunkCount * job.sectorsPerTrack;
    layout.passes[1] = {true, firstTail, job.totalSectors - firstTail, 1, static_cast<std::size_t>(job.bytesPerSector)};
    return layout;
}

// Reads the units of both passes in order. Good units are read in large batches; when a batch
// fails, its units are read one by one with the retries and fills of the sequential loop, so
// that every unit's outcome is exactly what that loop would have found.
class UnitReader {
public:
    UnitReader(platform::IoHandle& source, TransferJob& job, Checkpoint& checkpoint, BufferPool& pool,
               std::size_t bufferBytes, OrderedRing<UnitOutcome>& ring, const Layout& layout,
               std::span<const std::byte> fill)
        : source_(source), job_(job), checkpoint_(checkpoint), pool_(pool), bufferBytes_(bufferBytes),
          ring_(ring), layout_(layout), fill_(fill) {}

    void run() {
        try {
            for (const Pass& pass : layout_.passes) {
                if (!readPass(pass)) {
                    ring_.abort();
                    return;
                }
            }
            ring_.finish();
        } catch (...) {
            failed_ = true;
            ring_.abort();
        }
    }

    bool failed() const { return failed_; }

private:
    std::uint64_t sourceOffset(const Pass& pass, std::uint64_t unit) const {
        return layout_.sourceBase + pass.sectorOf(unit) * layout_.bytesPerSector;
    }

    // A unit read with its retries; the retry count is read afresh after every failed read.
    bool readUnit(const Pass& pass, std::uint64_t unit, std::byte* into) {
        std::span<std::byte> target(into, pass.unitBytes);
        if (source_.readAt(sourceOffset(pass, unit), target)) return true;
        for (std::int32_t attempt = 0; attempt < job_.retryCount.load(); ++attempt) {
            if (!checkpoint_.pass()) return false;
            if (source_.readAt(sourceOffset(pass, unit), target)) return true;
        }
        return false;
    }

    UnitOutcome outcome(UnitOutcome::Kind kind, const Pass& pass, std::uint64_t unit, std::span<const std::byte> bytes) {
        UnitOutcome result;
        result.kind = kind;
        result.tail = pass.tail;
        result.sector = pass.sectorOf(unit);
        result.bytes = bytes;
        return result;
    }

    bool readPass(const Pass& pass) {
        const std::uint64_t batchUnits = std::max<std::uint64_t>(1, bufferBytes_ / pass.unitBytes);
        std::span<const std::byte> fill = fill_.first(pass.unitBytes);
        std::vector<UnitOutcome> outcomes;
        std::uint64_t unit = 0;
        while (unit < pass.units) {
            if (!checkpoint_.pass()) return false;
            const std::uint64_t count = std::min(batchUnits, pass.units - unit);
            const int buffer = pool_.acquire();
            if (buffer < 0) return false;
            std::byte* base = pool_.data(buffer);
            outcomes.clear();
            std::span<std::byte> batch(base, count * pass.unitBytes);
            if (source_.readAt(sourceOffset(pass, unit), batch)) {
                for (std::uint64_t k = 0; k < count; ++k)
                    outcomes.push_back(outcome(UnitOutcome::Kind::Data, pass, unit + k,
                                               {base + k * pass.unitBytes, pass.unitBytes}));
                unit += count;
            } else {
                std::uint64_t k = 0;
                while (k < count) {
                    if (!checkpoint_.pass()) {
                        pool_.release(buffer);
                        return false;
                    }
                    std::byte* slot = base + k * pass.unitBytes;
                    if (readUnit(pass, unit + k, slot)) {
                        outcomes.push_back(outcome(UnitOutcome::Kind::Data, pass, unit + k, {slot, pass.unitBytes}));
                        ++k;
                        continue;
                    }
                    if (checkpoint_.stopRequested()) {
                        pool_.release(buffer);
                        return false;
                    }
                    std::int32_t skip = job_.skipRange.load();
                    if (skip > 0) {
                        // The fill stops at the end of its pass: units past it do not exist.
                        std::uint64_t fills = std::min<std::uint64_t>(static_cast<std::uint64_t>(skip), pass.units - (unit + k));
                        for (std::uint64_t f = 0; f < fills; ++f)
                            outcomes.push_back(outcome(UnitOutcome::Kind::Fill, pass, unit + k + f, fill));
                        k += fills;
                    } else {
                        outcomes.push_back(outcome(UnitOutcome::Kind::Unreadable, pass, unit + k, {}));
                        ++k;
                    }
                }
                unit += k;
            }
            outcomes.back().releaseBuffer = buffer;
            for (UnitOutcome& done : outcomes) {
                bool needsPacking = layout_.compressed && done.kind != UnitOutcome::Kind::Unreadable;
                if (!ring_.push(std::move(done), needsPacking)) return false;
            }
        }
        return true;
    }

    platform::IoHandle& source_;
    TransferJob& job_;
    Checkpoint& checkpoint_;
    BufferPool& pool_;
    std::size_t bufferBytes_;
    OrderedRing<UnitOutcome>& ring_;
    const Layout& layout_;
    std::span<const std::byte> fill_;
    std::atomic<bool> failed_{false};
};

}  // namespace

RunOutcome TransferEngine::transferUnits() {
    const Layout layout = layoutOf(job_);
    const std::size_t largestUnit = std::max(layout.passes[0].unitBytes, layout.passes[1].unitBytes);
    // Batches are whole units and, where a batch can hold the common multiple, whole pages too,
    // so that large transfers stay page-aligned on the devices below.
    const std::size_t step = std::lcm(largestUnit, platform::kDirectIoAlignment) <= kBatchBytes
                                 ? std::lcm(largestUnit, platform::kDirectIoAlignment)
                                 : largestUnit;
    const std::size_t bufferBytes = std::max(largestUnit, kBatchBytes / step * step);
    BufferPool pool(kReadBuffers, bufferBytes);
    platform::AlignedBuffer fill(largestUnit);
    std::fill_n(fill.data(), largestUnit, kFillByte);

    // Packed records in flight are bounded by bytes, not by count.
    const std::size_t ringCapacity = layout.compressed
        ? std::clamp<std::size_t>((16u << 20) / largestUnit, 8, 512)
        : kReadBuffers * std::max<std::size_t>(1, bufferBytes / layout.bytesPerSector) + 256;
    OrderedRing<UnitOutcome> ring(ringCapacity);

    UnitReader reader(*job_.sourceHandle, job_, checkpoint_, pool, bufferBytes, ring, layout, fill.span());
    std::vector<std::thread> threads;
    threads.emplace_back([&] { reader.run(); });
    if (layout.compressed) {
        for (unsigned i = 0; i < workerThreadCount(environment_.workerThreads); ++i) {
            threads.emplace_back([&] {
                auto pack = [&](UnitOutcome& unit) {
                    try {
                        unit.archive = packChunk(unit.bytes, environment_.now());
                    } catch (...) {
                        unit.archive.reset();
                    }
                };
                while (ring.workOne(pack)) {
                }
            });
        }
    }
    struct Joiner {
        OrderedRing<UnitOutcome>& ring;
        BufferPool& pool;
        std::vector<std::thread>& threads;
        bool stopEarly = true;
        ~Joiner() {
            if (stopEarly) {
                ring.abort();
                pool.abort();
            }
            for (auto& thread : threads) thread.join();
        }
    } joiner{ring, pool, threads};

    platform::IoHandle& destination = *job_.destinationHandle;
    WriteBatcher batcher(destination, checkpoint_, [&](WriteEntry& entry, bool written) {
        if (!written) addRow("IDS_FAIL_TO_WRITE", entry.failSection, entry.sector, true);
        if (entry.reportsProgress) updateProgress(entry.sector);
        if (entry.releaseBuffer >= 0) pool.release(entry.releaseBuffer);
    });
    auto destinationOffset = [&](std::uint64_t sector) {
        return layout.destinationBase + sector * layout.bytesPerSector;
    };
    std::uint64_t recordPosition = kImageHeaderBytes;

    while (true) {
        UnitOutcome* next = batcher.empty() ? ring.front() : ring.tryFront();
        if (next == nullptr) {
            if (batcher.empty()) break;
            if (!batcher.flush()) return RunOutcome::Stopped;
            continue;
        }
        UnitOutcome unit = std::move(*next);
        ring.pop();

        WriteEntry entry;
        entry.sector = unit.sector;
        entry.releaseBuffer = unit.releaseBuffer;
        if (unit.kind == UnitOutcome::Kind::Unreadable) {
            if (!batcher.flush()) return RunOutcome::Stopped;
            addRow("IDS_FAIL_TO_READ", config::kProductSection, unit.sector, true);
            updateProgress(unit.sector);
            if (unit.releaseBuffer >= 0) pool.release(unit.releaseBuffer);
            continue;
        }
        const bool fillUnit = unit.kind == UnitOutcome::Kind::Fill;
        entry.reportsProgress = !fillUnit;
        if (!layout.compressed) {
            entry.offset = destinationOffset(unit.sector);
            entry.borrowed = unit.bytes;
            entry.failSection = fillUnit || !unit.tail ? config::kProductSection : config::kImageSection;
        } else {
            if (!fillUnit && !unit.tail && recordPosition >= kFat32FileLimit) {
                if (!batcher.flush()) return RunOutcome::Stopped;
                std::uint64_t imageBytes = 0;
                if (destination.size(imageBytes) && imageBytes >= kFat32FileLimit &&
                    platform::isFat32Volume(job_.destinationDetail)) {
                    showMessage("IDS_FAT32", {});
                    return RunOutcome::Fat32Limit;
                }
            }
            entry.failSection = fillUnit ? config::kProductSection : config::kImageSection;
            if (!unit.archive) {
                // The record could not be packed: nothing is written for it.
                if (!batcher.flush()) return RunOutcome::Stopped;
                addRow("IDS_FAIL_TO_WRITE", entry.failSection, unit.sector, true);
                if (entry.reportsProgress) updateProgress(unit.sector);
                if (unit.releaseBuffer >= 0) pool.release(unit.releaseBuffer);
                continue;
            }
            entry.offset = recordPosition;
            entry.owned = std::move(*unit.archive);
            entry.lengthPrefix = true;
            recordPosition += entry.length();
        }
        if (!batcher.add(std::move(entry))) return RunOutcome::Stopped;
    }
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    if (reader.failed()) {
        showMessage({}, "The transfer stopped: not enough memory.");
        return RunOutcome::Stopped;
    }
    joiner.stopEarly = false;
    complete();
    return RunOutcome::Completed;
}

}  // namespace vesk::engine
