#pragma once

#include <atomic>
#include <cstddef>

#include "engine/BufferPool.h"
#include "engine/Checkpoint.h"
#include "engine/EngineEnvironment.h"
#include "engine/OrderedRing.h"
#include "engine/RunReporter.h"
#include "engine/TransferJob.h"

namespace vesk::engine {

// The restore of a plain image packed by a compressor: one stage unpacks the stream front to
// back into a few buffers while the run's thread writes them, in order, from the start of the
// disk. Nothing is written past the disk's end: data that would reach past it end the run
// (PastDiskEnd) with everything before them written. Damaged or cut data, and data that differ
// from the size the container records, end it the same way (ExtractFailed).
class PackedRestoreLoop {
public:
    PackedRestoreLoop(TransferJob& job, Checkpoint& checkpoint, RunReporter& reporter,
                      const EngineEnvironment& environment)
        : job_(job), checkpoint_(checkpoint), reporter_(reporter), environment_(environment) {}

    // Completed once the whole stream is written; otherwise why it ended early. Throws when
    // memory or a thread cannot be had, after its stage has stopped.
    RunOutcome run();

    static constexpr std::size_t kPieceBytes = 4u << 20;
    static constexpr std::size_t kPieces = 4;

    // A stretch of unpacked data, or why the stream ended early, as the stage hands it on.
    struct Piece;

private:
    void unpackAll(OrderedRing<Piece>& ring, BufferPool& pool, std::atomic<bool>& failed);

    TransferJob& job_;
    Checkpoint& checkpoint_;
    RunReporter& reporter_;
    const EngineEnvironment& environment_;
};

}  // namespace vesk::engine
