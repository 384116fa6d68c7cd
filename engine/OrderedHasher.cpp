/*
 * Hashes pieces on one worker thread in the order push queues them. push adds under the mutex, and
 * work swaps out the whole queue and hashes it outside the lock. For each piece it then drops the
 * owned memory and runs done. finish and the destructor both set closing_ and join, and the
 * destructor also clears hashing_ so queued pieces go back unhashed.
 */
#include "engine/OrderedHasher.h"

#include <algorithm>

namespace vesk::engine {

OrderedHasher::OrderedHasher(bool hashing, std::uint64_t limit) : enabled_(hashing), remaining_(limit) {
    if (enabled_) thread_ = std::thread([this] { work(); });
}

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
    if (!enabled_) {
        piece.owned = platform::ByteBuffer();
        if (piece.done) piece.done();
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(piece));
        wake = idle_;
        idle_ = false;
    }
    // Only a hasher that ran out of work sleeps: waking it for every unit would cost more than
    // the hash.
    if (wake) changed_.notify_one();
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
    std::deque<Piece> pieces;
    while (true) {
        bool hashing = false;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty() && !closing_) {
                idle_ = true;
                // idle_ is set under the lock before waiting, so any later push sees it and
                // notifies.
                changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            }
            // Empty here only when closing: a closing hasher still drains what was queued before
            // it returns.
            if (queue_.empty()) return;
            pieces.swap(queue_);
            hashing = hashing_;
        }
        for (Piece& piece : pieces) {
            if (hashing) {
                // Once a piece is left out complete_ stays false, so later pieces are counted and
                // given back but never hashed.
                if (piece.leftOut) complete_ = false;
                // Clips to the limit: with a limit of 1000 and pieces of 600, the first hashes
                // 600, the second 400 and later ones none.
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.bytes.size(), remaining_));
                if (complete_ && count > 0) sha_.add(piece.bytes.first(count));
                remaining_ -= count;
            }
            // The memory goes before what counts it is given back.
            piece.owned = platform::ByteBuffer();
            if (piece.done) piece.done();
        }
        pieces.clear();
    }
}

std::string OrderedHasher::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return enabled_ && complete_ ? sha_.finishHex() : std::string();
}

}  // namespace vesk::engine
