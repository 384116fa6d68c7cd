/*
 * Attaches a file to a free loop device read-only, mounts and unmounts what it serves, detaches it
 * and waits until the kernel lets go, and lists where a block device is mounted. Each call returns
 * 0 or an errno, or carries the errno in AttachedLoop::error.
 */
#include "platform/ReadOnlyLoop.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/StorageProbe.h"
#include "platform/TextFile.h"

namespace vesk::platform {
namespace {

// Closes the descriptor it holds when it goes out of scope, so every early return in the calls
// below closes what they opened.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string sysfsNameOf(const std::string& device) {
    const std::size_t slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

bool holdsAFile(const std::string& device) {
    // The loop/backing_file entry exists in sysfs only while the device is bound to a file.
    return ::access(("/sys/block/" + sysfsNameOf(device) + "/loop/backing_file").c_str(), F_OK) == 0;
}


}  // namespace

// The moved-from object gets fd -1, so only one of the two closes the descriptor.
AttachedLoop::AttachedLoop(AttachedLoop&& other) noexcept
    : error(other.error), device_(std::move(other.device_)), fd_(std::exchange(other.fd_, -1)) {}

AttachedLoop::~AttachedLoop() {
    if (fd_ >= 0) ::close(fd_);
}

AttachedLoop attachReadOnlyLoop(const std::string& file) {
    AttachedLoop loop;
    Descriptor backing(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    Descriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    // Either open failing ends the call, with the errno of the failed open.
    if (backing.fd < 0 || control.fd < 0) {
        loop.error = errno;
        return loop;
    }
    // Another program may take the free device between the two calls: then ask again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int number = ::ioctl(control.fd, LOOP_CTL_GET_FREE);
        if (number < 0) {
            loop.error = errno;
            return loop;
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        Descriptor opened(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
        if (opened.fd < 0) {
            loop.error = errno;
            return loop;
        }
        // Value-initialised, so every field not set below is zero.
        loop_config config{};
        config.fd = static_cast<__u32>(backing.fd);
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
        // Copying at most LO_NAME_SIZE - 1 bytes leaves the zeroed last byte in place, so a long
        // path is cut off but still terminated.
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), file.c_str(), LO_NAME_SIZE - 1);
        if (::ioctl(opened.fd, LOOP_CONFIGURE, &config) == 0) {
            // Takes the descriptor out of `opened` so its destructor does not close the one the
            // result keeps.
            AttachedLoop attached(device, std::exchange(opened.fd, -1));
            return attached;
        }
        loop.error = errno;
        // Only EBUSY, the device being taken by someone else, leads to another try.
        if (loop.error != EBUSY) return loop;
    }
    // After ten busy tries, the result is unattached and its error is EBUSY.
    return loop;
}

int detachLoop(const std::string& device) {
    Descriptor opened(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
    if (opened.fd < 0) return errno;
    // ENXIO means the device holds no file any more, which counts as done.
    if (::ioctl(opened.fd, LOOP_CLR_FD) != 0 && errno != ENXIO) {
        // Still held (a mount, another opener): with autoclear it goes once they let go.
        if (errno != EBUSY) return errno;
    }
    ::close(opened.fd);
    // Marks the descriptor closed so the destructor does not close it again; it must be closed
    // before waiting, since this open counts as a user.
    opened.fd = -1;
    return waitUntilLoopIsFree(device) ? 0 : EBUSY;
}

bool waitUntilLoopIsFree(const std::string& device) {
    // 500 checks 10 ms apart make the five seconds.
    for (int waited = 0; waited < 500; ++waited) {
        if (!holdsAFile(device)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int mountReadOnly(const std::string& device, const std::string& folder, const std::string& type) {
    if (::mount(device.c_str(), folder.c_str(), type.c_str(), MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
        return errno;
    return 0;
}

int unmountFolder(const std::string& folder) {
    if (::umount2(folder.c_str(), UMOUNT_NOFOLLOW) != 0) return errno;
    return 0;
}

std::vector<std::string> mountPointsOf(const std::string& device) {
    std::vector<std::string> points;
    struct stat node {};
    // A path that is missing or not a block device gives an empty list.
    if (::stat(device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) return points;
    // The "major:minor" form of the third mountinfo field, "7:3" for /dev/loop3.
    const std::string number = std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    std::istringstream table(readSmallTextFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, devices, root, mountPoint;
        fields >> id >> parent >> devices >> root >> mountPoint;
        if (devices == number) points.push_back(unescapeMountField(mountPoint));
    }
    return points;
}

}  // namespace vesk::platform
