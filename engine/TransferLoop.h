#pragma once

#include "engine/Checkpoint.h"
#include "engine/EngineEnvironment.h"
#include "engine/OrderedRing.h"
#include "engine/RunReporter.h"
#include "engine/StageThreads.h"
#include "engine/TransferJob.h"
#include "engine/UnitReader.h"

namespace vesk::engine {

// The clone and image loop, and the restore of raw images: a main pass over whole units of
// sectorsPerTrack sectors, then a tail pass over the sectors left, one at a time. A clone or raw
// image defers a unit that fails, with the skip range after it, to the rescue passes, which get
// every sector of it that can be read; a compressed image and a restore retry an unreadable unit
// and, by the skip range, replace it by the fill pattern. Each failure is a row. An image holds
// every unit: what stays unreadable is stored as zeros.
//
// A read stage, packing on every core for a compressed image, and the write stage on the calling
// thread, which reports in unit order: good units move in large transfers, yet rows, progress and
// data are exactly those of a loop that moves one unit at a time.
class TransferLoop {
public:
    TransferLoop(TransferJob& job, Checkpoint& checkpoint, RunReporter& reporter, const EngineEnvironment& environment)
        : job_(job), checkpoint_(checkpoint), reporter_(reporter), environment_(environment) {}

    // Completed once every unit of both passes was handled; otherwise why it ended early. Throws
    // when memory or a thread cannot be had, after its stages have stopped.
    RunOutcome run();

private:
    // The threads that pack units into chunk records, for a compressed image.
    void startPacking(StageThreads& stages, OrderedRing<UnitOutcome>& ring);
    // A clone or raw image: the map of every sector, from nothing or from the earlier run's.
    void startRescueMap();

    TransferJob& job_;
    Checkpoint& checkpoint_;
    RunReporter& reporter_;
    const EngineEnvironment& environment_;
};

}  // namespace vesk::engine
