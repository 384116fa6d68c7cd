#include "platform/RawDisk.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/DeviceAccess.h"
#include "platform/FileIoHandle.h"

namespace vesk::platform {
namespace {

std::mutex rootMutex;
std::string& rootStorage() {
    static std::string root = "/dev";
    return root;
}

int accessFlags(std::uint32_t desiredAccess) {
    bool read = (desiredAccess & kGenericRead) != 0;
    bool write = (desiredAccess & kGenericWrite) != 0;
    if (read && write) return O_RDWR;
    if (write) return O_WRONLY;
    return O_RDONLY;
}

}  // namespace

void setRawDiskRoot(const std::string& root) {
    std::lock_guard lock(rootMutex);
    rootStorage() = root;
}

std::string rawDiskRoot() {
    std::lock_guard lock(rootMutex);
    return rootStorage();
}

std::string diskNtName(const std::string& deviceName) {
    auto slash = deviceName.rfind('/');
    return slash == std::string::npos ? deviceName : deviceName.substr(slash);
}

std::optional<std::string> rawDiskPath(const std::string& ntName) {
    if (ntName.empty() || ntName.front() != '/' || ntName.find("/..") != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    return rawDiskRoot() + ntName;
}

std::unique_ptr<IoHandle> openRawDisk(const std::string& ntName, std::uint32_t desiredAccess) {
    auto path = rawDiskPath(ntName);
    if (!path) return nullptr;
    return openDiskPath(*path, desiredAccess);
}

std::unique_ptr<FileIoHandle> openDiskPath(const std::string& path, std::uint32_t desiredAccess) {
    int flags = accessFlags(desiredAccess);
    const bool writing = (desiredAccess & kGenericWrite) != 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode)) {
        errno = ENODEV;
        return nullptr;
    }
    if (block && writing) {
        // A read-only device may still be opened for writing; its writes would fail one by one.
        FileHandle probe = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
        int readOnly = 0;
        if (probe.valid() && ::ioctl(probe.fd(), BLKROGET, &readOnly) == 0 && readOnly != 0) {
            errno = EROFS;
            return nullptr;
        }
    }
    const int openFlags = flags | (block ? O_DIRECT : 0) | (block && writing ? O_EXCL : 0);
    FileHandle handle = block ? openBlockDevice(path, openFlags) : openStorage(path, openFlags);
    if (!handle.valid()) return nullptr;
    // A file that became a device after the look (or the reverse) was opened with the wrong care.
    if (isBlockDevice(handle.fd()) != block) {
        errno = EAGAIN;
        return nullptr;
    }
    if (!block && writing) {
        if (IoResult locked = lockFile(handle.fd(), true); !locked) {
            errno = locked.error;
            return nullptr;
        }
    }
    int logicalBlock = 512;
    if (block && ::ioctl(handle.fd(), BLKSSZGET, &logicalBlock) != 0) logicalBlock = 512;
    auto disk = std::make_unique<FileIoHandle>(std::move(handle), block, static_cast<std::size_t>(logicalBlock));
    if (!block) disk->limitToSize(static_cast<std::uint64_t>(st.st_size));
    // A file standing in for a disk is written front to back, as an image is: its dirty pages go
    // to the disk as the copy goes, not all in the flush at the end.
    if (!block && writing) disk->streamWriteback();
    return disk;
}

}  // namespace vesk::platform
