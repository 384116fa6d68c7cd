#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Checkpoint.h"
#include "engine/RunState.h"
#include "engine/TransferJob.h"
#include "engine/TransferObserver.h"

namespace vesk::engine {

enum class RunOutcome {
    Completed,          // both passes ran to their end; the completion row was logged
    Stopped,            // a stop was requested at the checkpoint
    HeaderWriteFailed,  // "Writing information to image fails"
    Fat32Limit,         // the image reached 4 GiB on a FAT32 volume
    ExtractFailed,      // a compressed image's record is damaged: "Failed to extract"
};

struct EngineEnvironment {
    // The settings file that receives the date of the last completed operation.
    std::string settingsFilePath;
    // Local time, for rows and records; tests may fix it.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    // Threads that compress or inflate chunk records; 0 means one per core.
    unsigned workerThreads = 0;
};

// The worker of the process page: moves every sector the job describes from its source to its
// destination, logs failures as rows, reports progress and completes. Reads and writes overlap
// and good units move in large transfers, yet rows, progress and data are exactly those of a
// loop that moves one unit at a time.
class TransferEngine {
public:
    TransferEngine(TransferJob& job, TransferObserver& observer, Checkpoint& checkpoint, EngineEnvironment environment);

    // On the UI thread, before the worker starts: marks the job running, logs the start row and
    // chooses the image header word.
    void start();

    // The worker body; returns when the run completed or stopped.
    RunOutcome run();

    const RunState& state() const { return state_; }

    // Step P: progress after the unit or record at `position`.
    void updateProgress(std::uint64_t position);

private:

    RunOutcome transferUnits();
    RunOutcome restoreCompressed();
    void complete();
    bool flushDestination();

    void addRow(std::string_view key, std::string_view section, std::uint64_t sector, bool failure);
    void stampEventTime();
    void showMessage(std::string_view key, std::string_view literal);

    TransferJob& job_;
    TransferObserver& observer_;
    Checkpoint& checkpoint_;
    EngineEnvironment environment_;
    RunState state_;
};

}  // namespace vesk::engine
