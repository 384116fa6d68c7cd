#pragma once

#include <chrono>
#include <optional>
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

    bool valid() const { return monitor_ != nullptr && wakeRead_ >= 0; }
    // Reads every waiting event without blocking; returns how many were disks arriving, leaving
    // or changing.
    int drain();
    // "udev" or "kernel".
    const std::string& source() const { return source_; }

    enum class Wait { Events, Quiet, Woken };
    // Blocks until events wait, `quiet` has passed without any (never, when nothing is given), or
    // wake() was called; a wake is kept until a wait has seen it.
    Wait wait(std::optional<std::chrono::milliseconds> quiet);
    // From any thread.
    void wake();

private:
    udev* context_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::string source_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

}  // namespace vesk::platform
