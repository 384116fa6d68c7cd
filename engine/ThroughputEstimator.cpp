/*
 * Estimates throughput from (seconds, bytes) samples over a sliding window: the rate is the byte
 * gain between the oldest and newest kept sample over their time apart. The time left is the
 * remaining bytes over that rate.
 */
#include "engine/ThroughputEstimator.h"

namespace vesk::engine {

void ThroughputEstimator::addSample(double seconds, std::uint64_t bytesDone) {
    // A sample earlier in time or bytes than the last one starts the window afresh.
    if (!samples_.empty() && (seconds < samples_.back().seconds || bytesDone < samples_.back().bytes)) samples_.clear();
    // Afterwards the oldest samples are dropped while the second is already window_ or more before
    // the newest, so at least two samples stay. Example: window 5, samples 0,2,4,6,8 keep 2,4,6,8.
    samples_.push_back({seconds, bytesDone});
    while (samples_.size() > 2 && seconds - samples_[1].seconds >= window_) samples_.pop_front();
}

std::optional<double> ThroughputEstimator::bytesPerSecond() const {
    if (samples_.size() < 2) return std::nullopt;
    double elapsed = samples_.back().seconds - samples_.front().seconds;
    if (elapsed <= 0) return std::nullopt;
    return static_cast<double>(samples_.back().bytes - samples_.front().bytes) / elapsed;
}

std::optional<double> ThroughputEstimator::secondsLeft(std::uint64_t totalBytes) const {
    auto speed = bytesPerSecond();
    if (!speed || *speed <= 0) return std::nullopt;
    std::uint64_t done = samples_.back().bytes;
    // Once the bytes done reach the total, nothing is left.
    if (done >= totalBytes) return 0.0;
    return static_cast<double>(totalBytes - done) / *speed;
}

}  // namespace vesk::engine
