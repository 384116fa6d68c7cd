#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vesk::platform {
class BlockDeviceEvents;
}

namespace vesk::disks {

// Calls back once a burst of disk arrivals, removals and changes has settled, so that plugging
// in one disk refreshes the lists once. The callback runs on the monitor's own thread; a window
// hands it on to its own thread.
class DeviceMonitor {
public:
    using Callback = std::function<void()>;

    explicit DeviceMonitor(Callback callback,
                           std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // False when the system offers no event source (the lists then refresh only on entry).
    bool running() const { return thread_.joinable(); }
    // "udev" or "kernel": where the events come from.
    const std::string& source() const { return source_; }

private:
    void watch();

    Callback callback_;
    std::chrono::milliseconds settle_;
    std::string source_;
    std::unique_ptr<platform::BlockDeviceEvents> events_;
    std::thread thread_;
};

}  // namespace vesk::disks
