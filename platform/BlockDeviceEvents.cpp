/*
 * Watches for hot-plug events of whole disks through a udev monitor, paired with a non-blocking
 * pipe that lets another thread interrupt a wait. The constructor picks the event source and
 * narrows the monitor to block disks. wait() polls the monitor and the pipe together; after it
 * reports events, drain() reads the queued events and counts the ones that matter.
 */
#include "platform/BlockDeviceEvents.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

namespace vesk::platform {

BlockDeviceEvents::BlockDeviceEvents() {
    int pipe[2];
    // Non-blocking, so wake() never stalls when the pipe is full; if the pipe cannot be made, both
    // ends stay -1 and valid() is false.
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = pipe[0];
        wakeWrite_ = pipe[1];
    }
    context_ = udev_new();
    if (context_ == nullptr) return;
    // The udev daemon's control socket exists only while the daemon runs, so its presence decides
    // between the daemon's events and the raw kernel uevents.
    source_ = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    monitor_ = udev_monitor_new_from_netlink(context_, source_.c_str());
    if (monitor_ == nullptr) return;
    udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk");
    if (udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

BlockDeviceEvents::~BlockDeviceEvents() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (context_ != nullptr) udev_unref(context_);
    for (int fd : {wakeRead_, wakeWrite_})
        if (fd >= 0) ::close(fd);
}

int BlockDeviceEvents::drain() {
    if (monitor_ == nullptr) return 0;
    int disks = 0;
    // Loops until the receive call returns null, which empties the queue in one go.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* subsystem = udev_device_get_subsystem(device);
        const char* type = udev_device_get_devtype(device);
        const char* action = udev_device_get_action(device);
        // Checked again here because the monitor's filter narrows the events but does not replace
        // the caller's count.
        bool disk = subsystem != nullptr && std::strcmp(subsystem, "block") == 0 && type != nullptr &&
                    std::strcmp(type, "disk") == 0;
        bool relevant = action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0 ||
                                              std::strcmp(action, "change") == 0);
        if (disk && relevant) ++disks;
        udev_device_unref(device);
    }
    return disks;
}

BlockDeviceEvents::Wait BlockDeviceEvents::wait(std::optional<std::chrono::milliseconds> quiet) {
    while (true) {
        // poll ignores a negative descriptor, so without a monitor only the wake pipe or the
        // timeout can end the wait.
        pollfd fds[2] = {{monitor_ == nullptr ? -1 : udev_monitor_get_fd(monitor_), POLLIN, 0},
                         {wakeRead_, POLLIN, 0}};
        // A timeout of -1 makes poll wait with no limit.
        int ready = ::poll(fds, 2, quiet ? static_cast<int>(quiet->count()) : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::Woken;  // poll itself failed: nothing more will be heard
        }
        // The wake is checked first, so it wins even when disk events are waiting too.
        if (fds[1].revents != 0) return Wait::Woken;
        return ready == 0 ? Wait::Quiet : Wait::Events;
    }
}

void BlockDeviceEvents::wake() {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
}

}  // namespace vesk::platform
