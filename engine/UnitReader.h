#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/BufferPool.h"
#include "engine/Checkpoint.h"
#include "engine/OrderedRing.h"
#include "engine/PatternBuffer.h"
#include "engine/RunShape.h"
#include "engine/SectorStates.h"
#include "engine/TransferJob.h"
#include "platform/AlignedBuffer.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

// What became of one unit of the source, in the order of the sequential loop.
struct UnitOutcome {
    // Outside: wholly outside the run's domain, not read; for an image, zeros.
    // Deferred: a rescue's first pass did not copy it (its read failed, or it lies in the skip
    // after a failure); the later passes read it sector by sector.
    enum class Kind : unsigned char { Data, Fill, Unreadable, Outside, Deferred };
    Kind kind = Kind::Data;
    bool tail = false;
    std::uint64_t sector = 0;
    std::uint64_t sectors = 0;
    // Data: inside a read buffer; Fill: the fill pattern; Unreadable, for an image: zeros.
    std::span<const std::byte> bytes;
    int releaseBuffer = -1;  // the read buffer to hand back once this unit is done
    int readError = 0;       // Unreadable: the errno of its last read
    bool readFailed = false;  // Unreadable, and the first unit of a fill: its read was tried and failed
    // Data of a compressed image's unit that failed as a whole: its sectors that stayed
    // unreadable (zeros in `bytes`), in runs of adjacent ones; held apart, as most units have none.
    std::shared_ptr<const std::vector<SectorRun>> unreadable;
    std::optional<platform::ByteBuffer> record;  // compressed image: the packed record
};

// One pass of the loop with its unit in bytes.
struct ReadPass {
    UnitPass units;
    bool tail = false;
    std::size_t unitBytes = 0;
};

// What the reader needs of the run: its passes, and how a unit that stays unreadable is kept.
struct ReadPlan {
    ReadPass passes[2];
    std::uint64_t bytesPerSector = 0;
    bool image = false;       // every unit must reach the destination: an unreadable one as zeros
    bool compressed = false;  // units are packed into records before they are written
    const ReadDomain* domain = nullptr;  // the shape's: units wholly outside it are not read
    // A clone or raw image: a unit that fails is read once and deferred with the skip after it,
    // for the rescue passes, instead of being retried and filled here.
    bool rescue = false;
};

ReadPlan readPlanOf(const RunShape& shape);

// Reads the units of both passes in order into `ring`. Good units are read in large batches;
// when a batch fails, its units are read one by one with the retries and fills of the
// sequential loop, so that every unit's outcome is exactly what that loop would have found.
class UnitReader {
public:
    UnitReader(platform::IoHandle& source, TransferJob& job, Checkpoint& checkpoint, BufferPool& pool,
               std::size_t bufferBytes, OrderedRing<UnitOutcome>& ring, const ReadPlan& plan, PatternBuffer& fill,
               PatternBuffer& zeros)
        : source_(source), job_(job), checkpoint_(checkpoint), pool_(pool), bufferBytes_(bufferBytes),
          ring_(ring), plan_(plan), fill_(fill), zeros_(zeros) {}

    // The stage's body: finishes the ring after the last unit, or aborts it.
    void run();
    // Memory or a read buffer could not be had: the run did not read everything.
    bool failed() const { return failed_; }

private:
    bool readPass(const ReadPass& pass);
    // The units from `unit` on that lie wholly outside the domain, up to `count`, as outcomes
    // without a read; how many (0 when `unit` meets the domain).
    // Wholly outside the run's domain: not read; an image holds zeros there.
    bool outsideDomain(const ReadPass& pass, std::uint64_t unit) const;
    std::span<const std::byte> outsideBytes(const ReadPass& pass) const;
    std::uint64_t passOutside(const ReadPass& pass, std::uint64_t unit, std::uint64_t count,
                              std::vector<UnitOutcome>& outcomes) const;
    // Reads the batch of `count` units from `unit` into `base`, unit by unit where the large read
    // failed; false on a stop.
    bool readBatch(const ReadPass& pass, std::uint64_t unit, std::uint64_t count, std::byte* base,
                   std::vector<UnitOutcome>& outcomes);
    // The units of a failed batch one at a time; how many it handled (fills may run past the first).
    // `failedRead`: the unit was just read alone and failed so.
    std::optional<std::uint64_t> readAlone(const ReadPass& pass, std::uint64_t unit, std::uint64_t left,
                                           std::byte* slot, std::vector<UnitOutcome>& outcomes,
                                           std::optional<platform::IoResult> failedRead = std::nullopt);
    platform::IoResult readUnit(const ReadPass& pass, std::uint64_t unit, std::byte* into);
    // A unit whose read failed with `error`, read again sector by sector with the retries: its
    // outcome holds every sector that reads, and zeros and a run for each one that does not.
    void salvage(const ReadPass& pass, std::uint64_t unit, std::byte* slot, int error,
                 std::vector<UnitOutcome>& outcomes);
    std::uint64_t sourceOffset(const ReadPass& pass, std::uint64_t unit) const {
        return pass.units.sectorOf(unit) * plan_.bytesPerSector;
    }
    UnitOutcome outcome(UnitOutcome::Kind kind, const ReadPass& pass, std::uint64_t unit,
                        std::span<const std::byte> bytes) const;

    platform::IoHandle& source_;
    TransferJob& job_;
    Checkpoint& checkpoint_;
    BufferPool& pool_;
    std::size_t bufferBytes_;
    OrderedRing<UnitOutcome>& ring_;
    const ReadPlan& plan_;
    PatternBuffer& fill_;
    PatternBuffer& zeros_;
    std::atomic<bool> failed_{false};
    std::uint64_t unitReadsUntil_ = 0;  // a rescue reads the units before this one by one
};

}  // namespace vesk::engine
