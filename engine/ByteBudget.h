#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vesk::engine {

// Bytes in flight between the stages of a run, so that memory is bounded by bytes whatever the
// sizes of the items: a stage takes its share before it holds the bytes and gives it back once
// they are gone.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}

    // Blocks until `bytes` fit; an item larger than the whole budget waits until nothing else is
    // held. False after abort().
    bool acquire(std::size_t bytes) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        released_.wait(lock, [&] { return aborted_ || held_ == 0 || held_ + bytes <= limit_; });
        --waiting_;
        if (aborted_) return false;
        held_ += bytes;
        peak_ = std::max(peak_, held_);
        return true;
    }

    void release(std::size_t bytes) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            held_ -= std::min(bytes, held_);
            wake = waiting_ != 0;
        }
        // Most releases find nobody waiting: a wake-up for each would cost more than the work.
        if (wake) released_.notify_all();
    }

    void abort() {
        {
            std::lock_guard lock(mutex_);
            aborted_ = true;
        }
        released_.notify_all();
    }

    // The most that was held at once.
    std::size_t peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::size_t limit_;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
    bool aborted_ = false;
    int waiting_ = 0;
};

}  // namespace vesk::engine
