#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace vesk::engine {

// A bounded queue whose items may need work before they are consumed. One producer pushes items
// in order, any number of workers do the work (in any order, in parallel), and one consumer takes
// the items in the order they were pushed. This keeps the order of log rows and writes that of
// the sequential algorithm while units are compressed on every core.
template <typename T>
class OrderedRing {
public:
    explicit OrderedRing(std::size_t capacity) : items_(capacity), states_(capacity, State::Free) {}

    // Blocks while the ring is full. False when the ring was aborted.
    bool push(T value, bool needsWork) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return aborted_ || tail_ - head_ < items_.size(); });
        if (aborted_) return false;
        std::size_t slot = tail_ % items_.size();
        items_[slot] = std::move(value);
        states_[slot] = needsWork ? State::Pending : State::Ready;
        ++tail_;
        lock.unlock();
        if (needsWork) pending_.notify_one();
        ready_.notify_one();
        return true;
    }

    // No more items will be pushed.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        pending_.notify_all();
        ready_.notify_all();
    }

    // Everyone returns as soon as possible; items not yet consumed are dropped.
    void abort() {
        {
            std::lock_guard lock(mutex_);
            aborted_ = true;
        }
        space_.notify_all();
        pending_.notify_all();
        ready_.notify_all();
    }

    // Worker: does `work` on the oldest item that needs it. False when no more work will come.
    template <typename Work>
    bool workOne(Work&& work);

    // Consumer: the next item once it is ready; null at the end or after an abort. The item
    // stays valid until pop().
    T* front() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return aborted_ || headReady() || (finished_ && head_ == tail_); });
        if (aborted_ || !headReady()) return nullptr;
        return &items_[head_ % items_.size()];
    }

    // Consumer: the next item if it is ready now, without waiting.
    T* tryFront() {
        std::lock_guard lock(mutex_);
        if (aborted_ || !headReady()) return nullptr;
        return &items_[head_ % items_.size()];
    }

    void pop() {
        {
            std::lock_guard lock(mutex_);
            states_[head_ % items_.size()] = State::Free;
            ++head_;
        }
        space_.notify_one();
    }

private:
    enum class State : unsigned char { Free, Pending, Working, Ready };

    bool headReady() const { return head_ < tail_ && states_[head_ % items_.size()] == State::Ready; }

    std::mutex mutex_;
    std::condition_variable space_;
    std::condition_variable pending_;
    std::condition_variable ready_;
    std::vector<T> items_;
    std::vector<State> states_;
    // Counters that only grow; an item's slot is its counter modulo the capacity.
    std::size_t head_ = 0;      // next to consume
    std::size_t dispatch_ = 0;  // next to look at for work
    std::size_t tail_ = 0;      // next to push
    bool finished_ = false;
    bool aborted_ = false;
};

template <typename T>
template <typename Work>
bool OrderedRing<T>::workOne(Work&& work) {
    std::unique_lock lock(mutex_);
    std::size_t slot = 0;
    pending_.wait(lock, [&] {
        if (aborted_) return true;
        if (dispatch_ < head_) dispatch_ = head_;
        while (dispatch_ < tail_ && states_[dispatch_ % items_.size()] != State::Pending) ++dispatch_;
        return dispatch_ < tail_ || finished_;
    });
    if (aborted_ || dispatch_ >= tail_) return false;
    slot = dispatch_ % items_.size();
    states_[slot] = State::Working;
    ++dispatch_;
    lock.unlock();
    work(items_[slot]);
    lock.lock();
    states_[slot] = State::Ready;
    lock.unlock();
    ready_.notify_all();
    return true;
}

}  // namespace vesk::engine
