/*
 * Runs one background thread that calls the reader every interval and passes each reading to the
 * report callback, until stop sets the flag, wakes the thread and joins it.
 */
#include "tools/cli/PeriodicProgress.h"

#include <system_error>

namespace vesk::cli {

void PeriodicProgress::follow(Reader read) {
    try {
        thread_ = std::thread([this, read = std::move(read)] {
            std::unique_lock lock(mutex_);
            // wait_for with a predicate returns true once stopping_ is set, which ends the loop; a
            // timeout returns false and one reading is reported. The lock is dropped around read
            // and report so stop can set the flag meanwhile.
            while (!stopped_.wait_for(lock, interval_, [&] { return stopping_; })) {
                lock.unlock();
                report_(read());
                lock.lock();
            }
        });
    } catch (const std::system_error&) {
        // Progress is a courtesy: a system short of threads still gets the run and its end.
    }
}

void PeriodicProgress::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // A second call, as the destructor makes after an explicit stop, finds the thread already
    // joined.
    if (thread_.joinable()) thread_.join();
}

std::string progressReportLine(const engine::ProgressReading& reading) {
    const char* phase = reading.phase == engine::RunPhase::Verifying ? "verifying" : "copying";
    // Zero bytes to move gives 0% instead of dividing by zero.
    const std::uint64_t percent = reading.bytesToMove == 0 ? 0 : reading.bytesDone * 100 / reading.bytesToMove;
    return std::string("vesk-cli: ") + phase + ": " + std::to_string(percent) + "% (" + std::to_string(reading.bytesDone) +
           " of " + std::to_string(reading.bytesToMove) + " bytes)\n";
}

}  // namespace vesk::cli
