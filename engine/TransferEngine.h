#pragma once

#include <ctime>
#include <string>

#include "engine/Checkpoint.h"
#include "engine/EngineEnvironment.h"
#include "engine/RunReporter.h"
#include "engine/RunState.h"
#include "engine/TransferJob.h"
#include "engine/TransferObserver.h"

namespace vesk::engine {

// The worker of the process page: moves every sector the job describes from its source to its
// destination through the transfer loop or the restore loop, and ends the run in one of three
// ways: completed and flushed (an exact copy or one with failures it names), failed, or stopped.
// A run that does not complete leaves nothing that looks finished: the disk written is flushed
// as far as it got, and an unfinished image file is removed (a new image gets its name only when
// the run completes).
class TransferEngine {
public:
    TransferEngine(TransferJob& job, TransferObserver& observer, Checkpoint& checkpoint, EngineEnvironment environment);

    // On the UI thread, before the worker starts: marks the job running and logs the start row.
    void start();

    // The worker body; returns when the run is over and its handles are closed. Never throws.
    RunOutcome run();

    const RunState& state() const { return reporter_.state(); }
    // The map of the run, once it is over, in GNU ddrescue's mapfile format: the data of the
    // source (of the image's records, for a compressed restore) as far as the run reached it,
    // with the sectors it could not copy, and the rest as not tried.
    std::string mapText(const std::string& source, std::time_t createdAt) const;
    // After a clone or raw image that met unreadable sectors (the window's "Retry unreadable
    // sectors"): the map to give a new run of the same source and destination as its
    // TransferJob::resumeFrom, so that it reads only those sectors again, once per retry (a retry
    // count of at least 1), a raw image opened in place. Null when nothing is left to read.
    std::shared_ptr<const SectorStates> unreadableToRetry() const;
    // Where the map of an image's damage goes: beside the image.
    static std::string damageMapPathFor(const std::string& imagePath) { return imagePath + ".map"; }

    // Once the run is over: whether sectors of the source could not be copied as they are.
    bool sourceDamaged() const { return !reporter_.damage().empty(); }
    // Where the run stands, as {phase, bytes done, bytes to move}: read it from any thread, on
    // the reader's own clock.
    ProgressReading progress() const { return reporter_.runProgress().read(); }
    // The sector or record position of the latest progress, from any thread: a row added by the
    // page (a pause) carries it.
    std::uint64_t position() const { return reporter_.position(); }

private:
    RunOutcome transfer();
    void verify();
    void settleUnfinished();
    RunOutcome commitImage();
    void writeDamageMap();
    bool keepsUnfinishedImage() const;

    TransferJob& job_;
    Checkpoint& checkpoint_;
    EngineEnvironment environment_;
    RunReporter reporter_;
};

}  // namespace vesk::engine
