#pragma once

#include <QElapsedTimer>
#include <ctime>

namespace vesk::pages {

// The run's own time: it stands still while the run is paused or waits on a message the reader
// has open, so that a speed measured over it is the disk's. It runs from when it is made.
class RunClock {
public:
    RunClock() { clock_.start(); }

    void hold() {
        if (!running_) return;
        msBefore_ += clock_.elapsed();
        running_ = false;
        heldAt_ = std::time(nullptr);
    }
    void resume() {
        if (running_) return;
        clock_.restart();
        running_ = true;
    }

    bool running() const { return running_; }
    double seconds() const { return static_cast<double>(msBefore_ + (running_ ? clock_.elapsed() : 0)) / 1000.0; }
    // The wall-clock time it last stopped; 0 before it ever did.
    std::time_t heldAt() const { return heldAt_; }

private:
    QElapsedTimer clock_;
    qint64 msBefore_ = 0;
    bool running_ = true;
    std::time_t heldAt_ = 0;
};

}  // namespace vesk::pages
