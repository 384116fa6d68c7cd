#pragma once

#include <string>

struct udev;
struct udev_monitor;

namespace vesk::platform {

// Hot-plug events of whole disks. Listens to udev when its daemon runs; otherwise (containers,
// rescue systems) to the kernel's own uevents, since the udev source would stay silent.
class BlockDeviceEvents {
public:
    BlockDeviceEvents();
    ~BlockDeviceEvents();
    BlockDeviceEvents(const BlockDeviceEvents&) = delete;
    BlockDeviceEvents& operator=(const BlockDeviceEvents&) = delete;

    bool valid() const { return monitor_ != nullptr; }
    // Readable when events wait; for poll() or a socket notifier.
    int fd() const;
    // Reads every waiting event without blocking; returns how many were disks arriving, leaving
    // or changing.
    int drain();
    // "udev" or "kernel".
    const std::string& source() const { return source_; }

private:
    udev* context_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::string source_;
};

}  // namespace vesk::platform
