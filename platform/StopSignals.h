#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace vesk::platform {

// Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal went away) and SIGPIPE (the reader of the output
// went away) become a call of `onStop` on a thread of its own, instead of ending the process
// mid-write. Make it before any other thread, which then inherits the blocked signals.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a stop signal arrived.
    bool received() const { return received_; }

private:
    std::function<void()> onStop_;
    std::thread watcher_;
    std::atomic<bool> received_{false};
    struct sigaction previousPipeAction_ {};
};

}  // namespace vesk::platform
