#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/RunProgress.h"

namespace vesk::cli {

// Where a run stands, told on a clock of its own where no terminal shows a progress line: every
// `interval` the reading goes to `report` (a JSON line, or a line on stderr), until stop().
class PeriodicProgress {
public:
    using Reader = std::function<engine::ProgressReading()>;
    using Report = std::function<void(const engine::ProgressReading&)>;

    PeriodicProgress(std::chrono::milliseconds interval, Report report)
        : interval_(interval), report_(std::move(report)) {}
    ~PeriodicProgress() { stop(); }
    PeriodicProgress(const PeriodicProgress&) = delete;
    PeriodicProgress& operator=(const PeriodicProgress&) = delete;

    void follow(Reader read);
    void stop();

private:
    std::chrono::milliseconds interval_;
    Report report_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

// The line for stderr: "vesk-cli: copying: 42% (1234 of 5678 bytes)".
std::string progressReportLine(const engine::ProgressReading& reading);

}  // namespace vesk::cli
