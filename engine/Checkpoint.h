#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vesk::engine {

// Pause and stop for a running transfer. The engine passes the checkpoint before every read and
// write; pass() blocks while paused and returns false once a stop was requested.
class Checkpoint {
public:
    void pause();
    void resume();
    void requestStop();

    bool pass();
    bool stopRequested() const { return stop_.load(); }
    bool paused() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    std::atomic<bool> stop_{false};
};

}  // namespace vesk::engine
