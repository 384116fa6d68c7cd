/*
 * Opens a disk through openBlockDevice and a regular file through openStorage, both first with
 * O_DIRECT; anything else fails with ENODEV. Only a regular file refused with EINVAL falls back to
 * a cached open, whose pages are then dropped. The result is a FileIoHandle that is told whether
 * direct I/O is on and which block size to use.
 */
#include "platform/UncachedRead.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/AlignedBuffer.h"
#include "platform/DeviceAccess.h"
#include "platform/FileIoHandle.h"

namespace vesk::platform {

std::unique_ptr<IoHandle> openUncachedForReading(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    const bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode)) {
        errno = ENODEV;
        return nullptr;
    }
    FileHandle handle = block ? openBlockDevice(path, O_RDONLY | O_DIRECT) : openStorage(path, O_RDONLY | O_DIRECT);
    bool direct = handle.valid();
    if (!direct) {
        if (block || errno != EINVAL) return nullptr;
        // A file system without direct I/O: what is cached was flushed and may be dropped.
        handle = openStorage(path, O_RDONLY);
        if (!handle.valid()) return nullptr;
        ::posix_fadvise(handle.fd(), 0, 0, POSIX_FADV_DONTNEED);
    }
    int logicalBlock = static_cast<int>(kDirectIoAlignment);
    // A disk uses its logical sector size, or 512 if the query fails; a file uses
    // kDirectIoAlignment.
    if (block && ::ioctl(handle.fd(), BLKSSZGET, &logicalBlock) != 0) logicalBlock = 512;
    return std::make_unique<FileIoHandle>(std::move(handle), direct, static_cast<std::size_t>(logicalBlock));
}

}  // namespace vesk::platform
