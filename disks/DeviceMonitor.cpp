#include "disks/DeviceMonitor.h"

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

#include "platform/BlockDeviceEvents.h"

namespace vesk::disks {

DeviceMonitor::DeviceMonitor(Callback callback, std::chrono::milliseconds settle)
    : callback_(std::move(callback)), settle_(settle) {
    auto events = std::make_shared<platform::BlockDeviceEvents>();
    if (!events->valid() || ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    source_ = events->source();
    thread_ = std::thread([this, events] { watch(events->fd(), events.get()); });
}

DeviceMonitor::~DeviceMonitor() {
    if (thread_.joinable()) {
        char stop = 1;
        [[maybe_unused]] auto written = ::write(wakePipe_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : wakePipe_)
        if (fd >= 0) ::close(fd);
}

void DeviceMonitor::watch(int eventsFd, void* source) {
    auto& events = *static_cast<platform::BlockDeviceEvents*>(source);
    bool pending = false;
    while (true) {
        pollfd fds[2] = {{eventsFd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int timeout = pending ? static_cast<int>(settle_.count()) : -1;
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0) continue;  // EINTR
        if (fds[1].revents != 0) return;
        if (ready == 0) {
            // Quiet for the settle time since the last event.
            pending = false;
            callback_();
            continue;
        }
        if (events.drain() > 0) pending = true;
    }
}

}  // namespace vesk::disks
