#pragma once

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace vesk::engine {

// Threads that pack or unpack chunk records: the number asked for, or one per core.
inline unsigned workerThreadCount(unsigned requested) {
    if (requested != 0) return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads of a run's stages. However the run ends, an exception while they are started
// included, they are told to stop and are joined before the group goes.
class StageThreads {
public:
    explicit StageThreads(std::function<void()> stopAll) : stopAll_(std::move(stopAll)) {}
    ~StageThreads() {
        if (!endOnTheirOwn_) stopAll_();
        for (auto& thread : threads_) thread.join();
    }
    StageThreads(const StageThreads&) = delete;
    StageThreads& operator=(const StageThreads&) = delete;

    // Throws std::system_error when the system gives no thread.
    template <typename Body>
    void start(Body&& body) {
        threads_.reserve(threads_.size() + 1);
        threads_.emplace_back(std::forward<Body>(body));
    }

    // Every stage has finished its work: joining needs no stop.
    void endOnTheirOwn() { endOnTheirOwn_ = true; }

private:
    std::function<void()> stopAll_;
    std::vector<std::thread> threads_;
    bool endOnTheirOwn_ = false;
};

}  // namespace vesk::engine
