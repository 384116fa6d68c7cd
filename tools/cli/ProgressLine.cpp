/*
 * Draws one progress line on stderr that redraws itself from a sampling thread, and lets other
 * output be printed above it. sample, clear and above all run under mutex_, so a row printed
 * through above never lands in the middle of the line. drawn_ records whether the line is on
 * screen, so clear erases only what was drawn; a change of phase resets the estimator and its
 * start time.
 */
#include "tools/cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace vesk::cli {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(200);

}  // namespace

std::string ProgressLine::text(const engine::ProgressReading& reading, const engine::ThroughputEstimator& estimator) {
    // Per mille, capped at 1000; truncating it to a whole number before dividing by ten rounds the
    // percent down, so 999.9 shows 99.9% instead of 100.0%.
    const double permille = reading.bytesToMove == 0
                                ? 0.0
                                : std::min(1000.0, static_cast<double>(reading.bytesDone) * 1000.0 /
                                                       static_cast<double>(reading.bytesToMove));
    char line[160];
    int used = std::snprintf(line, sizeof line, "%5.1f%%", static_cast<double>(static_cast<long>(permille)) / 10.0);
    if (auto speed = estimator.bytesPerSecond())
        used += std::snprintf(line + used, sizeof line - used, "  %8.1f MB/s", *speed / 1e6);
    if (auto left = estimator.secondsLeft(reading.bytesToMove)) {
        // Rounded to whole seconds: 3725.4 gives 1:02:05.
        auto s = static_cast<unsigned long>(*left + 0.5);
        std::snprintf(line + used, sizeof line - used, "  ETA %lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    }
    return line;
}

void ProgressLine::follow(Reader read) {
    // Does nothing when the line is hidden or a thread already follows.
    if (!shown_ || thread_.joinable()) return;
    try {
        thread_ = std::thread([this, read = std::move(read)] {
            // The wait holds mutex_ again whenever it returns, so each sample runs under the lock
            // that above and stop also take.
            std::unique_lock lock(mutex_);
            while (!stopped_.wait_for(lock, kInterval, [this] { return stopping_; })) sample(read());
        });
    } catch (const std::system_error&) {
        // Without a thread for it the line is not drawn; the run and its rows go on.
    }
}

void ProgressLine::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    // After the join the line is erased once under the lock, leaving stderr clean for whatever is
    // printed next.
    std::lock_guard lock(mutex_);
    clear();
}

void ProgressLine::above(const std::function<void()>& print) {
    std::lock_guard lock(mutex_);
    clear();
    print();
}

void ProgressLine::clear() {
    if (!drawn_) return;
    // A carriage return and erase-to-end-of-line remove the drawn line.
    std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

void ProgressLine::sample(const engine::ProgressReading& reading) {
    if (reading.phase == engine::RunPhase::Ended) return;
    const auto now = std::chrono::steady_clock::now();
    // The verification counts again from nothing: its speed is its own.
    if (reading.phase != phase_) {
        phase_ = reading.phase;
        phaseStarted_ = now;
        estimator_ = engine::ThroughputEstimator();
    }
    estimator_.addSample(std::chrono::duration<double>(now - phaseStarted_).count(), reading.bytesDone);
    // The trailing erase-to-end-of-line wipes what a longer earlier line left behind.
    std::fputs(("\r" + text(reading, estimator_) + "\033[K").c_str(), stderr);
    drawn_ = true;
}

}  // namespace vesk::cli
