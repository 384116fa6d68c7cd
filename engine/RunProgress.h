#pragma once

#include <atomic>
#include <cstdint>

namespace vesk::engine {

enum class RunPhase : std::uint8_t {
    Copying,    // the copy: bytes of data, or a compressed restore's bytes of image file
    Verifying,  // the copy read back: bytes compared
    Ended,
};

struct ProgressReading {
    RunPhase phase = RunPhase::Copying;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesToMove = 0;
};

// Where a run stands: the worker writes it as it goes, and any thread reads it on its own clock
// (the faces turn it into a bar, a speed and a time left). A reading is always of one moment:
// never the new phase with the old phase's counts.
class RunProgress {
public:
    // The worker, at the start of a phase.
    void begin(RunPhase phase, std::uint64_t bytesToMove) { write(phase, 0, bytesToMove); }
    // The worker, as the phase goes on.
    void advance(std::uint64_t bytesDone) {
        write(phase_.load(std::memory_order_relaxed), bytesDone, bytesToMove_.load(std::memory_order_relaxed));
    }
    void end() {
        write(RunPhase::Ended, bytesDone_.load(std::memory_order_relaxed), bytesToMove_.load(std::memory_order_relaxed));
    }

    // Any thread.
    ProgressReading read() const {
        while (true) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before % 2 != 0) continue;  // a write is under way
            ProgressReading reading{phase_.load(std::memory_order_relaxed), bytesDone_.load(std::memory_order_relaxed),
                                    bytesToMove_.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) return reading;
        }
    }

private:
    // One writer: the sequence is odd while it writes, so a reader that saw it change reads again.
    void write(RunPhase phase, std::uint64_t bytesDone, std::uint64_t bytesToMove) {
        const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        phase_.store(phase, std::memory_order_relaxed);
        bytesDone_.store(bytesDone, std::memory_order_relaxed);
        bytesToMove_.store(bytesToMove, std::memory_order_relaxed);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<RunPhase> phase_{RunPhase::Copying};
    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::uint64_t> bytesToMove_{0};
};

}  // namespace vesk::engine
