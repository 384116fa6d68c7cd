#include "platform/ImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileIoHandle.h"

namespace vesk::platform {

std::unique_ptr<IoHandle> createImageFile(const std::string& path) {
    // Locked before it is emptied: a file another run is writing is left alone.
    FileHandle handle = openStorage(path, O_RDWR | O_CREAT, 0644);
    if (!handle.valid()) return nullptr;
    struct stat st {};
    if (::fstat(handle.fd(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    if (IoResult locked = lockFile(handle.fd(), true); !locked) {
        errno = locked.error;
        return nullptr;
    }
    if (::ftruncate(handle.fd(), 0) != 0) return nullptr;
    auto image = std::make_unique<FileIoHandle>(std::move(handle), false, 1);
    image->streamWriteback();
    return image;
}

std::unique_ptr<IoHandle> openImageFile(const std::string& path) {
    // A restore only reads its image, which may sit on read-only media.
    FileHandle handle = openStorage(path, O_RDONLY);
    if (!handle.valid()) return nullptr;
    struct stat st {};
    if (::fstat(handle.fd(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    // An image that a run is still writing is not read.
    if (IoResult locked = lockFile(handle.fd(), false); !locked) {
        errno = locked.error;
        return nullptr;
    }
    return std::make_unique<FileIoHandle>(std::move(handle), false, 1);
}

}  // namespace vesk::platform
