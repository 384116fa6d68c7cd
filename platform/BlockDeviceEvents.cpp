#include "platform/BlockDeviceEvents.h"

#include <cstring>
#include <libudev.h>
#include <unistd.h>

namespace vesk::platform {

BlockDeviceEvents::BlockDeviceEvents() {
    context_ = udev_new();
    if (context_ == nullptr) return;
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
}

int BlockDeviceEvents::fd() const { return monitor_ == nullptr ? -1 : udev_monitor_get_fd(monitor_); }

int BlockDeviceEvents::drain() {
    if (monitor_ == nullptr) return 0;
    int disks = 0;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* subsystem = udev_device_get_subsystem(device);
        const char* type = udev_device_get_devtype(device);
        const char* action = udev_device_get_action(device);
        bool disk = subsystem != nullptr && std::strcmp(subsystem, "block") == 0 && type != nullptr &&
                    std::strcmp(type, "disk") == 0;
        bool relevant = action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0 ||
                                              std::strcmp(action, "change") == 0);
        if (disk && relevant) ++disks;
        udev_device_unref(device);
    }
    return disks;
}

}  // namespace vesk::platform
