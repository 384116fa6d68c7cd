#include "platform/StopSignals.h"

#include <csignal>
#include <pthread.h>

namespace vesk::platform {
namespace {

// SIGUSR1 only wakes the watcher when its owner goes.
sigset_t watchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    sigset_t signals = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    watcher_ = std::thread([this, signals] {
        int received = 0;
        if (sigwait(&signals, &received) == 0 && received != SIGUSR1) {
            received_ = true;
            onStop_();
        }
    });
}

StopSignals::~StopSignals() {
    pthread_kill(watcher_.native_handle(), SIGUSR1);
    watcher_.join();
}

}  // namespace vesk::platform
