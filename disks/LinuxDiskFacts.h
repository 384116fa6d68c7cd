#pragma once

#include <optional>
#include <string>

#include "disks/DiskFacts.h"
#include "platform/BlockDevices.h"

namespace vesk::disks {

// Which /sys/block entry is a disk, and the model and serial texts a user sees for it.
// Nothing for what is not a disk to show: partitions are not listed by the system, an empty
// loop device, zram and RAM disks are left out here.
struct DiskIdentity {
    std::string deviceName;
    std::string model;
    std::string serial;
};
std::optional<DiskIdentity> identifyBlockDevice(const platform::BlockDeviceEntry& entry);

// Orders device names as a person would: loop2 before loop10, sda before sdb.
bool deviceNameLess(const std::string& a, const std::string& b);

// The disks of this machine, from /sys/block, libudev and the devices themselves.
class LinuxDiskFacts final : public DiskFactsSource {
public:
    explicit LinuxDiskFacts(std::string sysBlockRoot = "/sys/block", std::string deviceRoot = "/dev")
        : sysBlockRoot_(std::move(sysBlockRoot)), deviceRoot_(std::move(deviceRoot)) {}
    std::vector<DiskFact> disks() override;
    std::optional<DiskFact> disk(const std::string& deviceName) override;

private:
    std::optional<DiskFact> factOf(const platform::BlockDeviceEntry& entry);

    std::string sysBlockRoot_;
    std::string deviceRoot_;
};

}  // namespace vesk::disks
