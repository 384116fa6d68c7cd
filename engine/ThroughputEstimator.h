#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace vesk::engine {

// Speed and time left from (seconds, bytes done) samples, over a sliding window so the figure
// follows the disk rather than the whole run's average.
class ThroughputEstimator {
public:
    explicit ThroughputEstimator(double windowSeconds = 5.0) : window_(windowSeconds) {}

    void addSample(double seconds, std::uint64_t bytesDone);

    // Bytes per second; nothing until two samples lie apart in time.
    std::optional<double> bytesPerSecond() const;

    // Seconds left to reach `totalBytes`; nothing without a speed.
    std::optional<double> secondsLeft(std::uint64_t totalBytes) const;

private:
    struct Sample {
        double seconds;
        std::uint64_t bytes;
    };
    double window_;
    std::deque<Sample> samples_;
};

}  // namespace vesk::engine
