#include "tests/devices/LoopDevice.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/loop.h>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "platform/FileHandle.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The first line of /sys/block/<name>/loop/<leaf>; empty when the device is not bound.
std::string readSysfs(const std::string& name, const char* leaf) {
    std::ifstream in("/sys/block/" + name + "/loop/" + leaf);
    std::string line;
    std::getline(in, line);
    return line;
}

// The node of a device that LOOP_CTL_GET_FREE has just made may show up a moment later.
int openLoopNode(const std::string& path, int flags) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

}  // namespace

LoopDevice::LoopDevice(int fd, int number)
    : fd_(fd), number_(number), path_("/dev/loop" + std::to_string(number)), name_("loop" + std::to_string(number)),
      backingFile_(readSysfs(name_, "backing_file")) {}

namespace {

struct Attachment {
    platform::FileHandle backing;
    loop_config config {};
    int access = O_RDWR;
};

std::optional<Attachment> prepareAttachment(const std::string& file, const LoopDevice::Options& options,
                                            std::string& why) {
    Attachment attachment;
    attachment.access = options.readOnly ? O_RDONLY : O_RDWR;
    attachment.backing = platform::FileHandle::open(file, attachment.access | O_CLOEXEC);
    if (!attachment.backing.valid()) {
        why = errnoText("cannot open " + file);
        return std::nullopt;
    }
    loop_config& config = attachment.config;
    config.fd = static_cast<std::uint32_t>(attachment.backing.fd());
    config.block_size = options.sectorSize;
    // Auto-clear: the device goes away at its last close, which is ours at the latest.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    config.info.lo_offset = options.offset;
    if (options.directIo) config.info.lo_flags |= LO_FLAGS_DIRECT_IO;
    if (options.readOnly) config.info.lo_flags |= LO_FLAGS_READ_ONLY;
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), file.c_str(), LO_NAME_SIZE - 1);
    return attachment;
}

// The open descriptor of /dev/loop`number` bound to the file; -1 with errno set when it cannot be.
int configure(int number, Attachment& attachment) {
    std::string path = "/dev/loop" + std::to_string(number);
    int fd = openLoopNode(path, attachment.access);
    if (fd < 0) return -1;
    if (::ioctl(fd, LOOP_CONFIGURE, &attachment.config) == 0) return fd;
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

std::unique_ptr<LoopDevice> LoopDevice::attach(const std::string& file, const Options& options, std::string& why) {
    auto attachment = prepareAttachment(file, options, why);
    if (!attachment) return nullptr;
    platform::FileHandle control = platform::FileHandle::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (!control.valid()) {
        why = errnoText("cannot open /dev/loop-control");
        return nullptr;
    }
    // Another process may take the free device between the query and the configure, or the
    // device may still be going away from an earlier detach (ENXIO on open): ask again.
    for (int attempt = 0; attempt < 200; ++attempt) {
        int number = ::ioctl(control.fd(), LOOP_CTL_GET_FREE);
        if (number < 0) {
            why = errnoText("LOOP_CTL_GET_FREE");
            return nullptr;
        }
        int fd = configure(number, *attachment);
        if (fd >= 0) return std::unique_ptr<LoopDevice>(new LoopDevice(fd, number));
        if (errno != EBUSY && errno != ENXIO) {
            why = errnoText("cannot bind /dev/loop" + std::to_string(number) + " to " + file);
            return nullptr;
        }
        std::this_thread::sleep_for(10ms);
    }
    why = "no loop device could be had in 200 tries: " + std::string(std::strerror(errno));
    return nullptr;
}

std::unique_ptr<LoopDevice> LoopDevice::attachAt(int number, const std::string& file, const Options& options,
                                                 std::string& why) {
    auto attachment = prepareAttachment(file, options, why);
    if (!attachment) return nullptr;
    // A device just detached may still be going away (ENXIO) for a moment.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = configure(number, *attachment);
        if (fd >= 0) return std::unique_ptr<LoopDevice>(new LoopDevice(fd, number));
        if (errno != ENXIO) break;
        std::this_thread::sleep_for(10ms);
    }
    why = errnoText("cannot bind /dev/loop" + std::to_string(number) + " to " + file);
    return nullptr;
}

LoopDevice::~LoopDevice() {
    // With other openers left (udev probing, say) the kernel detaches at their last close.
    ::ioctl(fd_, LOOP_CLR_FD);
    ::close(fd_);
    // Wait for the detach to finish so that the backing file, and a mount it lives on, is free.
    // Once the device is free another process may bind it at once: then it is no longer ours.
    for (int attempt = 0; attempt < 250 && !backingFile_.empty() && readSysfs(name_, "backing_file") == backingFile_;
         ++attempt)
        std::this_thread::sleep_for(20ms);
}

bool LoopDevice::directIo() const { return readSysfs(name_, "dio") == "1"; }

bool loopDevicesAvailable(std::string& why) {
    static std::once_flag once;
    static bool available = false;
    static std::string reason;
    std::call_once(once, [] {
        if (::geteuid() != 0) {
            reason = "loop devices need root";
            return;
        }
        if (::access("/dev/loop-control", F_OK) != 0) {
            reason = "there is no /dev/loop-control";
            return;
        }
        try {
            TempDir dir;
            std::string file = dir.file("probe");
            writeFileBytes(file, std::string(64 * 1024, '\0'));
            std::string failure;
            auto device = LoopDevice::attach(file, {}, failure);
            if (!device) {
                reason = "a loop device cannot be attached here: " + failure;
                return;
            }
            available = true;
        } catch (const std::exception& error) {
            reason = std::string("cannot make a file for a loop device: ") + error.what();
        }
    });
    why = reason;
    return available;
}

}  // namespace vesk::test
