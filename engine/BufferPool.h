#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/AlignedBuffer.h"

namespace vesk::engine {

// A fixed set of aligned read buffers handed out by index; bounds the memory of a run.
class BufferPool {
public:
    BufferPool(std::size_t count, std::size_t bytes) {
        buffers_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            buffers_.emplace_back(bytes);
            free_.push_back(static_cast<int>(i));
        }
    }

    // Blocks until a buffer is free; -1 after abort().
    int acquire() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return aborted_ || !free_.empty(); });
        if (aborted_) return -1;
        int index = free_.back();
        free_.pop_back();
        return index;
    }

    void release(int index) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(index);
        }
        available_.notify_one();
    }

    void abort() {
        {
            std::lock_guard lock(mutex_);
            aborted_ = true;
        }
        available_.notify_all();
    }

    std::byte* data(int index) { return buffers_[static_cast<std::size_t>(index)].data(); }

private:
    std::vector<platform::AlignedBuffer> buffers_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<int> free_;
    bool aborted_ = false;
};

}  // namespace vesk::engine
