#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "engine/Sha256.h"
#include "platform/AlignedBuffer.h"

namespace vesk::engine {

// The SHA-256 of a run's data, made on a thread of its own so that the copy does not wait for
// it. The writer hands over each unit's bytes in disk order once they are written, with what to
// do once they are hashed (give the read buffer back), so the bytes stay valid until then.
// A run that was not asked for the hash has one that hashes nothing: it starts no thread and does
// each piece's `done` at once, so that the copy waits for nothing.
class OrderedHasher {
public:
    // Hashes at most `limit` bytes: a raw restore pads the image's last sector, the image's data
    // does not hold the padding.
    explicit OrderedHasher(bool hashing, std::uint64_t limit = UINT64_MAX);
    // Gives back whatever is still queued without hashing it.
    ~OrderedHasher();
    OrderedHasher(const OrderedHasher&) = delete;
    OrderedHasher& operator=(const OrderedHasher&) = delete;

    void add(std::span<const std::byte> bytes, std::function<void()> done = {});
    void add(platform::ByteBuffer bytes, std::function<void()> done = {});
    // A stretch of the copy whose bytes the run does not know (a clone keeps the destination's
    // own bytes under an unreadable unit): there is no hash of the whole.
    void leaveOut(std::function<void()> done = {});

    // Waits for what is queued; the digest in hex, or empty when a stretch was left out or
    // nothing was hashed.
    std::string finish();

private:
    struct Piece {
        std::span<const std::byte> bytes;
        platform::ByteBuffer owned;
        std::function<void()> done;
        bool leftOut = false;
    };
    void push(Piece piece);
    void work();

    bool enabled_;
    std::uint64_t remaining_;
    Sha256 sha_;
    bool complete_ = true;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    bool closing_ = false;
    bool idle_ = false;  // the hasher waits for work
    bool hashing_ = true;
    std::thread thread_;
};

}  // namespace vesk::engine
