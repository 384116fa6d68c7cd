/*
 * Opens block devices directly first, and only when a non-root user is refused with EACCES or
 * EPERM falls back to a process-wide opener installed by setDeviceOpener; a mutex guards the
 * opener, which is copied out before it is called.
 */
#include "platform/DeviceAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::platform {
namespace {

std::mutex openerMutex;
DeviceOpener installedOpener;

}  // namespace

void setDeviceOpener(DeviceOpener opener) {
    std::lock_guard lock(openerMutex);
    installedOpener = std::move(opener);
}

bool accessRefused(int error, const std::string& path) {
    struct stat st {};
    return (error == EACCES || error == EPERM) && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

FileHandle openBlockDevice(const std::string& path, int flags) {
    FileHandle handle = openStorage(path, flags);
    // Any other failure, such as ENODEV from openStorage, returns as it is with its errno.
    if (handle.valid() || ::geteuid() == 0 || (errno != EACCES && errno != EPERM)) return handle;
    DeviceOpener opener;
    {
        std::lock_guard lock(openerMutex);
        opener = installedOpener;
    }
    if (!opener) {
        errno = EACCES;
        return handle;
    }
    const int fd = opener(path, flags);
    if (fd < 0) return FileHandle();
    // The service may hand back a descriptor without close-on-exec.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return FileHandle(fd);
}

}  // namespace vesk::platform
