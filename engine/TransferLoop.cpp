#include "engine/TransferLoop.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include "config/TextLookup.h"
#include "engine/BufferPool.h"
#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "engine/OrderedHasher.h"
#include "engine/OrderedRing.h"
#include "engine/StageThreads.h"
#include "engine/WriteBatcher.h"
#include "platform/Volume.h"

namespace vesk::engine {
namespace {

constexpr std::uint64_t kFat32FileLimit = std::uint64_t{1} << 32;
constexpr std::size_t kReadBuffers = 4;

// A buffer of one byte value, made the first time a unit needs it: most runs never do.
class PatternBuffer {
public:
    PatternBuffer(std::byte value, std::size_t bytes) : value_(value), bytes_(bytes) {}

    // Throws std::bad_alloc when the buffer cannot be made.
    std::span<const std::byte> first(std::size_t bytes) {
        std::call_once(made_, [&] {
            buffer_ = platform::AlignedBuffer(bytes_);
            std::fill_n(buffer_.data(), bytes_, value_);
        });
        return {buffer_.data(), bytes};
    }

private:
    std::byte value_;
    std::size_t bytes_;
    std::once_flag made_;
    platform::AlignedBuffer buffer_;
};

struct UnitOutcome {
    enum class Kind : unsigned char { Data, Fill, Unreadable };
    Kind kind = Kind::Data;
    bool tail = false;
    std::uint64_t sector = 0;
    std::uint64_t sectors = 0;
    // Data: inside a read buffer; Fill: the fill pattern; Unreadable, for an image: zeros.
    std::span<const std::byte> bytes;
    int releaseBuffer = -1;  // the read buffer to hand back once this unit is done
    int readError = 0;       // Unreadable: the errno of its last read
    bool readFailed = false;  // Unreadable, and the first unit of a fill: its read was tried and failed
    std::optional<platform::ByteBuffer> record;  // compressed image: the packed record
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

struct Layout {
    std::uint64_t bytesPerSector = 0;
    bool image = false;       // the destination is an image file: every unit must reach it
    bool compressed = false;  // ... as chunk records
    bool rawRestore = false;  // the source is a raw image
    Pass passes[2];
};

Layout layoutOf(const TransferJob& job) {
    Layout layout;
    layout.bytesPerSector = job.bytesPerSector;
    layout.image = job.operationKind == OperationKind::Image;
    layout.compressed = layout.image && job.compressImage == 1;
    layout.rawRestore = job.operationKind == OperationKind::Restore;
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
               std::size_t bufferBytes, OrderedRing<UnitOutcome>& ring, const Layout& layout, PatternBuffer& fill,
               PatternBuffer& zeros)
        : source_(source), job_(job), checkpoint_(checkpoint), pool_(pool), bufferBytes_(bufferBytes),
          ring_(ring), layout_(layout), fill_(fill), zeros_(zeros) {}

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
        return pass.sectorOf(unit) * layout_.bytesPerSector;
    }

    // A unit read with its retries; the retry count is read afresh after every failed read.
    platform::IoResult readUnit(const Pass& pass, std::uint64_t unit, std::byte* into) {
        std::span<std::byte> target(into, pass.unitBytes);
        platform::IoResult result = source_.readAt(sourceOffset(pass, unit), target);
        for (std::int32_t attempt = 0; !result && attempt < job_.retryCount.load(); ++attempt) {
            if (!checkpoint_.pass()) return result;
            result = source_.readAt(sourceOffset(pass, unit), target);
        }
        return result;
    }

    UnitOutcome outcome(UnitOutcome::Kind kind, const Pass& pass, std::uint64_t unit, std::span<const std::byte> bytes) {
        UnitOutcome result;
        result.kind = kind;
        result.tail = pass.tail;
        result.sector = pass.sectorOf(unit);
        result.sectors = pass.sectorsPerUnit;
        result.bytes = bytes;
        return result;
    }

    bool readPass(const Pass& pass) {
        const std::uint64_t batchUnits = std::max<std::uint64_t>(1, bufferBytes_ / pass.unitBytes);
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
                    platform::IoResult read = readUnit(pass, unit + k, slot);
                    if (read) {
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
                        for (std::uint64_t f = 0; f < fills; ++f) {
                            outcomes.push_back(outcome(UnitOutcome::Kind::Fill, pass, unit + k + f, fill_.first(pass.unitBytes)));
                            outcomes.back().readFailed = f == 0;
                        }
                        k += fills;
                    } else {
                        // An image keeps the unit's place: zeros, as a raw image would read there.
                        auto zeros = layout_.image ? zeros_.first(pass.unitBytes) : std::span<const std::byte>();
                        outcomes.push_back(outcome(UnitOutcome::Kind::Unreadable, pass, unit + k, zeros));
                        outcomes.back().readError = read.error;
                        outcomes.back().readFailed = true;
                        ++k;
                    }
                }
                unit += k;
            }
            outcomes.back().releaseBuffer = buffer;
            for (UnitOutcome& done : outcomes) {
                bool needsPacking = layout_.compressed;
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
    PatternBuffer& fill_;
    PatternBuffer& zeros_;
    std::atomic<bool> failed_{false};
};

}  // namespace

RunOutcome TransferLoop::run() {
    const Layout layout = layoutOf(job_);
    const std::size_t largestUnit = std::max(layout.passes[0].unitBytes, layout.passes[1].unitBytes);
    // Batches are whole units and, where a batch can hold the common multiple, whole pages too,
    // so that large transfers stay page-aligned on the devices below.
    const std::size_t step = std::lcm(largestUnit, platform::kDirectIoAlignment) <= kBatchBytes
                                 ? std::lcm(largestUnit, platform::kDirectIoAlignment)
                                 : largestUnit;
    const std::size_t bufferBytes = std::max(largestUnit, kBatchBytes / step * step);
    BufferPool pool(kReadBuffers, bufferBytes);
    PatternBuffer fill(kFillByte, largestUnit);
    PatternBuffer zeros(std::byte{0}, largestUnit);

    // Packed records in flight are bounded by bytes, not by count.
    const std::size_t ringCapacity = layout.compressed
        ? std::clamp<std::size_t>((16u << 20) / largestUnit, 4, 512)
        : kReadBuffers * std::max<std::size_t>(1, bufferBytes / layout.bytesPerSector) + 256;
    OrderedRing<UnitOutcome> ring(ringCapacity);

    RawImageSectors rawSource(*job_.sourceHandle, job_.imageDataBytes);
    platform::IoHandle& source = layout.rawRestore ? rawSource : *job_.sourceHandle;
    platform::IoHandle& imageFile = *job_.destinationHandle;
    RawImageSectors rawImage(imageFile, 0);
    platform::IoHandle& destination = layout.image && !layout.compressed ? rawImage : imageFile;

    // A raw restore pads the image's last sector; the hash is of the image's data.
    OrderedHasher hasher(layout.rawRestore ? job_.imageDataBytes : UINT64_MAX);
    auto releaseAfterHash = [&pool](int buffer) -> std::function<void()> {
        if (buffer < 0) return {};
        return [&pool, buffer] { pool.release(buffer); };
    };

    UnitReader reader(source, job_, checkpoint_, pool, bufferBytes, ring, layout, fill, zeros);
    StageThreads stages([&] {
        ring.abort();
        pool.abort();
    });
    stages.start([&] { reader.run(); });
    if (layout.compressed) {
        for (unsigned i = 0; i < workerThreadCount(environment_.workerThreads); ++i) {
            stages.start([&] {
                auto pack = [&](UnitOutcome& unit) {
                    const std::time_t packedAt = environment_.now();
                    const RecordPlace place{unit.sector * layout.bytesPerSector, job_.totalSectors * layout.bytesPerSector};
                    try {
                        unit.record = environment_.packRecord(unit.bytes, packedAt, RecordMethod::Deflate, place);
                        if (!unit.record)
                            unit.record = environment_.packRecord(unit.bytes, packedAt, RecordMethod::Store, place);
                    } catch (...) {
                        unit.record.reset();
                    }
                };
                while (ring.workOne(pack)) {
                }
            });
        }
    }

    // A disk whose writes fail here and there keeps the rest of the copy, and the rows name the
    // holes; one that is full, read-only or gone, or that took no unit at all, holds no copy.
    bool destinationRefused = false;
    std::uint64_t unwrittenSectors = 0, leftOutSectors = 0;
    WriteBatcher batcher(destination, checkpoint_, [&](WriteEntry& entry, const platform::IoResult& written) {
        if (!written) {
            reporter_.logFailure("IDS_FAIL_TO_WRITE", entry.failSection, entry.sector, written.error);
            // An image without this unit would put every later one in the wrong place or leave
            // a hole that reads as data.
            if (layout.image) return false;
            if (platform::refusesEveryWrite(written.error)) {
                destinationRefused = true;
                return false;
            }
            unwrittenSectors += entry.hashed.size() / layout.bytesPerSector;
        }
        reporter_.noteReached(entry.sector * layout.bytesPerSector + entry.hashed.size());
        if (entry.reportsProgress) reporter_.progress(entry.sector);
        hasher.add(entry.hashed, releaseAfterHash(entry.releaseBuffer));
        return true;
    });
    auto endedBy = [&](WriteBatcher::Status status) {
        if (status == WriteBatcher::Status::Stopped) return RunOutcome::Stopped;
        return destinationRefused ? RunOutcome::DestinationFailed : RunOutcome::ImageIncomplete;
    };
    const std::string_view product = config::kProductSection, imageSection = config::kImageSection;
    std::uint64_t recordPosition = kFirstRecordOffset;

    while (true) {
        UnitOutcome* next = batcher.empty() ? ring.front() : ring.tryFront();
        if (next == nullptr) {
            if (batcher.empty()) break;
            if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
            continue;
        }
        UnitOutcome unit = std::move(*next);
        ring.pop();

        const bool fillUnit = unit.kind == UnitOutcome::Kind::Fill;
        if (unit.kind == UnitOutcome::Kind::Unreadable) {
            if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
            reporter_.logFailure("IDS_FAIL_TO_READ", product, unit.sector, unit.readError);
            reporter_.noteDamage(unit.sector, unit.sectors, SectorDamage::Unreadable);
            if (!layout.image) {
                // The destination keeps what it held there.
                leftOutSectors += unit.sectors;
                reporter_.noteReached((unit.sector + unit.sectors) * layout.bytesPerSector);
                reporter_.progress(unit.sector);
                hasher.leaveOut(releaseAfterHash(unit.releaseBuffer));
                continue;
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
        if (!layout.compressed) {
            entry.offset = unit.sector * layout.bytesPerSector;
            entry.borrowed = unit.bytes;
            entry.failSection = fillUnit || !unit.tail ? product : imageSection;
        } else {
            if (!fillUnit && !unit.tail && recordPosition >= kFat32FileLimit) {
                if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
                std::uint64_t imageBytes = 0;
                if (imageFile.size(imageBytes) && imageBytes >= kFat32FileLimit && platform::isFat32Volume(job_.imagePath))
                    return RunOutcome::Fat32Limit;
            }
            entry.failSection = fillUnit ? product : imageSection;
            if (!unit.record) {
                // Neither deflated nor stored: the image cannot hold this unit.
                if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
                reporter_.logFailure("IDS_FAIL_TO_WRITE", entry.failSection, unit.sector, 0);
                return RunOutcome::ImageIncomplete;
            }
            entry.offset = recordPosition;
            entry.owned = std::move(*unit.record);
            recordPosition += entry.length();
        }
        if (auto status = batcher.add(std::move(entry)); status != WriteBatcher::Status::Written) return endedBy(status);
    }
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    if (reader.failed()) return RunOutcome::OutOfResources;
    if (unwrittenSectors > 0 && unwrittenSectors + leftOutSectors == job_.totalSectors) return RunOutcome::DestinationFailed;
    stages.endOnTheirOwn();
    reporter_.state().summary.contentHash = hasher.finish();
    return RunOutcome::Completed;
}

}  // namespace vesk::engine
