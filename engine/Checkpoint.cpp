/*
 * Pause and stop flags shared with a running transfer. The mutex guards paused_, and stop_ is
 * atomic so that pass() can return without locking once a stop was asked.
 */
#include "engine/Checkpoint.h"

namespace vesk::engine {

void Checkpoint::pause() {
    std::lock_guard lock(mutex_);
    // No wake-up is needed, because waiters only wait for a resume or a stop.
    paused_ = true;
}

void Checkpoint::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

void Checkpoint::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
}

bool Checkpoint::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool Checkpoint::pass() {
    if (stop_.load()) return false;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !paused_ || stop_.load(); });
    return !stop_.load();
}

}  // namespace vesk::engine
