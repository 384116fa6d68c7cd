#include "engine/OrderedHasher.h"

#include <algorithm>

namespace vesk::engine {

OrderedHasher::OrderedHasher(std::uint64_t limit) : remaining_(limit), thread_([this] { work(); }) {}

OrderedHasher::~OrderedHasher() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        hashing_ = false;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void OrderedHasher::push(Piece piece) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(piece));
    }
    changed_.notify_all();
}

void OrderedHasher::add(std::span<const std::byte> bytes, std::function<void()> done) {
    push({bytes, {}, std::move(done), false});
}

void OrderedHasher::add(platform::ByteBuffer bytes, std::function<void()> done) {
    Piece piece{{}, std::move(bytes), std::move(done), false};
    piece.bytes = piece.owned;
    push(std::move(piece));
}

void OrderedHasher::leaveOut(std::function<void()> done) { push({{}, {}, std::move(done), true}); }

void OrderedHasher::work() {
    while (true) {
        Piece piece;
        bool hashing = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            piece = std::move(queue_.front());
            queue_.pop_front();
            hashing = hashing_;
        }
        if (hashing) {
            if (piece.leftOut) complete_ = false;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.bytes.size(), remaining_));
            if (complete_ && count > 0) sha_.add(piece.bytes.first(count));
            remaining_ -= count;
        }
        if (piece.done) piece.done();
        changed_.notify_all();
    }
}

std::string OrderedHasher::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return complete_ ? sha_.finishHex() : std::string();
}

}  // namespace vesk::engine
