#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/RunProgress.h"
#include "engine/ThroughputEstimator.h"

namespace vesk::cli {

// The progress line of a terminal: percent, MB/s and time left. It reads where the run stands on
// its own clock, five times a second, into the estimator; rows and messages are printed above it.
class ProgressLine {
public:
    using Reader = std::function<engine::ProgressReading()>;

    // Draws on stderr when `shown`; otherwise does nothing at all.
    explicit ProgressLine(bool shown) : shown_(shown) {}
    ~ProgressLine() { stop(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Starts reading `read` on a thread of its own, until stop().
    void follow(Reader read);
    void stop();
    // Runs `print` with the line taken away; it is drawn again at the next reading.
    void above(const std::function<void()>& print);

    // The line for a reading, with the speed and time left the estimator gives.
    static std::string text(const engine::ProgressReading& reading, const engine::ThroughputEstimator& estimator);

private:
    void clear();
    void sample(const engine::ProgressReading& reading);

    bool shown_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool drawn_ = false;
    std::thread thread_;
    engine::RunPhase phase_ = engine::RunPhase::Copying;
    std::chrono::steady_clock::time_point phaseStarted_ = std::chrono::steady_clock::now();
    engine::ThroughputEstimator estimator_;
};

}  // namespace vesk::cli
