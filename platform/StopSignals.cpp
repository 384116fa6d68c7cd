#include "platform/StopSignals.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace vesk::platform {
namespace {

// SIGUSR1 only wakes the watcher when its owner goes.
sigset_t watchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

// A write to a closed pipe raises SIGPIPE in the writing thread, where the watcher cannot wait
// for it: the write fails with EPIPE, and the process is told as if its terminal had gone.
void onBrokenPipe(int) { ::kill(::getpid(), SIGHUP); }

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    sigset_t signals = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = onBrokenPipe;
    sigemptyset(&brokenPipe.sa_mask);
    brokenPipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &brokenPipe, &previousPipeAction_);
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
    sigaction(SIGPIPE, &previousPipeAction_, nullptr);
}

}  // namespace vesk::platform
