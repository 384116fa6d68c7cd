#pragma once

#include <cstddef>

#include "engine/ByteBudget.h"
#include "engine/Checkpoint.h"
#include "engine/EngineEnvironment.h"
#include "engine/OrderedRing.h"
#include "engine/RunReporter.h"
#include "engine/StageThreads.h"
#include "engine/TransferJob.h"

namespace vesk::engine {

// The restore of a compressed image: records are read in order, inflated on every core, and
// their data written one after the other from the start of the disk. A record that cannot be
// read or unpacked ends the run after every record before it is written; so does a record whose
// data would reach past the end of the disk.
class RestoreLoop {
public:
    RestoreLoop(TransferJob& job, Checkpoint& checkpoint, RunReporter& reporter, const EngineEnvironment& environment)
        : job_(job), checkpoint_(checkpoint), reporter_(reporter), environment_(environment) {}

    // Completed once the last record is written; otherwise why it ended early. Throws when
    // memory or a thread cannot be had, after its stages have stopped.
    RunOutcome run();

    // Bytes of records and their data held at once, at most: the memory bound of a restore,
    // whatever the image.
    static constexpr std::size_t kBytesInFlight = 28u << 20;

    // A record as the stages hand it on.
    struct RecordOutcome;

private:
    RunOutcome restoreRecords(ByteBudget& budget);
    // The reading stage: the records one after the other, each once the budget holds it.
    void readRecords(OrderedRing<RecordOutcome>& ring, ByteBudget& budget, std::atomic<bool>& failed);
    // The stages that unpack the records, on every core.
    void startInflating(StageThreads& stages, OrderedRing<RecordOutcome>& ring);

    TransferJob& job_;
    Checkpoint& checkpoint_;
    RunReporter& reporter_;
    const EngineEnvironment& environment_;
};

}  // namespace vesk::engine
