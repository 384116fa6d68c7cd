#pragma once

#include <map>
#include <string>
#include <vector>

namespace vesk::platform {

// What the system says about one entry of /sys/block, as raw text. Deciding which entries are
// disks and what to call them is the caller's business.
struct BlockDeviceEntry {
    std::string name;             // "sda", "loop0", "nvme0n1"
    std::string deviceNode;       // "/dev/sda"
    std::string sysfsModel;       // device/model, untrimmed
    std::string sysfsVendor;      // device/vendor
    std::string sysfsSerial;      // device/serial, or the disk's own serial attribute
    std::string loopBackingFile;  // loop/backing_file; empty when the loop device holds nothing
    std::string driver;           // basename of device/driver, e.g. "virtio_blk"
    std::map<std::string, std::string> udevProperties;  // ID_MODEL, ID_SERIAL_SHORT, ... when known
};

// The entries of `sysBlockRoot` (whole disks only: partitions live below them), in directory order.
std::vector<BlockDeviceEntry> listBlockDevices(const std::string& sysBlockRoot = "/sys/block",
                                               const std::string& deviceRoot = "/dev");

// Size in bytes of a block device or file, read from the device itself; 0 when it cannot be
// opened or asked.
unsigned long long deviceSizeBytes(const std::string& deviceNode);

}  // namespace vesk::platform
