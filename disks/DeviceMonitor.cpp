/*
 * Runs a thread that waits on block-device events and calls the callback once events have stopped
 * for the settle time. The thread starts only when the event source is valid. The destructor wakes
 * and joins it.
 */
#include "disks/DeviceMonitor.h"

#include "platform/BlockDeviceEvents.h"

namespace vesk::disks {

DeviceMonitor::DeviceMonitor(Callback callback, std::chrono::milliseconds settle)
    : callback_(std::move(callback)), settle_(settle), events_(std::make_unique<platform::BlockDeviceEvents>()) {
    if (!events_->valid()) return;
    source_ = events_->source();
    thread_ = std::thread([this] { watch(); });
}

DeviceMonitor::~DeviceMonitor() {
    if (thread_.joinable()) {
        // Waking makes wait return Woken, so watch returns and the join can finish.
        events_->wake();
        thread_.join();
    }
}

void DeviceMonitor::watch() {
    bool pending = false;
    while (true) {
        // With nothing pending it waits without limit; after events it waits at most settle_.
        auto waited = events_->wait(pending ? std::optional(settle_) : std::nullopt);
        if (waited == platform::BlockDeviceEvents::Wait::Woken) return;
        if (waited == platform::BlockDeviceEvents::Wait::Quiet) {
            // Quiet for the settle time since the last event.
            pending = false;
            callback_();
            continue;
        }
        // Only a drain that found events arms the settle wait. Each new event restarts it.
        if (events_->drain() > 0) pending = true;
    }
}

}  // namespace vesk::disks
