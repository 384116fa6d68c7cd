#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "engine/Checkpoint.h"
#include "engine/EngineEnvironment.h"
#include "engine/TransferEngine.h"
#include "pages/ProcessRelay.h"

namespace vesk::pages {

// A run of the job on a worker thread of its own, its events relayed to `windowSide` on the
// window's thread. The run starts when this is made (its start row is the first event). Destroyed
// while the run goes, it stops the run at its next checkpoint and waits for the worker, answering
// the messages the run still shows meanwhile.
class ProcessRun {
public:
    ProcessRun(engine::TransferJob& job, engine::TransferObserver& windowSide, engine::EngineEnvironment environment);
    ~ProcessRun();
    ProcessRun(const ProcessRun&) = delete;
    ProcessRun& operator=(const ProcessRun&) = delete;

    // Pause and stop act at the run's next checkpoint.
    engine::Checkpoint& checkpoint() { return checkpoint_; }
    // Where the run stands; any time, from the window's clock.
    engine::ProgressReading progress() const { return engine_->progress(); }
    // The sector or record position of the latest progress: a row the page adds carries it.
    std::uint64_t position() const { return engine_->position(); }
    // Once the run is over: its map in GNU ddrescue's format.
    std::string mapText(const std::string& source, std::time_t createdAt) const {
        return engine_->mapText(source, createdAt);
    }
    bool sourceDamaged() const { return engine_->sourceDamaged(); }
    // Once the run is over: the map a retry of its unreadable sectors goes on from; null when none are left.
    std::shared_ptr<const engine::SectorStates> unreadableToRetry() const { return engine_->unreadableToRetry(); }
    // After the end event: the worker returns right after sending it.
    void join();

private:
    engine::Checkpoint checkpoint_;
    ProcessRelay relay_;
    std::unique_ptr<engine::TransferEngine> engine_;
    std::thread worker_;
    std::atomic<bool> workerDone_{false};
};

}  // namespace vesk::pages
