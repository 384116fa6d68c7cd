#pragma once

// A loop device over a file, for tests that need a real block device. The device is detached in
// the destructor, so also when an assertion ends the test early; it is attached with auto-clear
// and held open for its whole life, so even a test process that dies leaves no device behind.

#include <cstdint>
#include <memory>
#include <string>

namespace vesk::test {

class LoopDevice {
public:
    struct Options {
        bool directIo = false;
        std::uint32_t sectorSize = 512;
        bool readOnly = false;
        std::uint64_t offset = 0;  // the device starts this far into the file (or device)
    };

    // Attaches `file` (a file, or a block device of the test's own) to a free loop device. Null, with the reason in `why`, when it cannot.
    static std::unique_ptr<LoopDevice> attach(const std::string& file, const Options& options, std::string& why);
    // Attaches `file` to /dev/loop`number`, which must be free: a device that another file takes
    // over under the same name. Null, with the reason, when it cannot (EBUSY: it is not free).
    static std::unique_ptr<LoopDevice> attachAt(int number, const std::string& file, const Options& options,
                                                std::string& why);

    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return path_; }  // "/dev/loopN"
    const std::string& name() const { return name_; }  // "loopN"
    int number() const { return number_; }
    // Whether the kernel does direct I/O on the backing file, as the device reports it now.
    bool directIo() const;

private:
    LoopDevice(int fd, int number);

    int fd_;
    int number_;
    std::string path_;
    std::string name_;
    std::string backingFile_;  // as the kernel names it
};

// Whether this process can make loop devices: root, /dev/loop-control, and an attach of a small
// file that works. The answer is found once per process; `why` tells what is missing.
bool loopDevicesAvailable(std::string& why);

}  // namespace vesk::test
