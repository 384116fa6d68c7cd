#include "platform/ImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/FileIoHandle.h"

namespace vesk::platform {

std::unique_ptr<IoHandle> createImageFile(const std::string& path) {
    FileHandle handle = FileHandle::open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (!handle.valid()) return nullptr;
    auto image = std::make_unique<FileIoHandle>(std::move(handle), path, false, 1, O_RDWR);
    image->streamWriteback();
    return image;
}

std::unique_ptr<IoHandle> openImageFile(const std::string& path) {
    // A restore only reads its image, which may sit on read-only media.
    FileHandle handle = FileHandle::open(path, O_RDONLY);
    if (!handle.valid()) return nullptr;
    struct stat st {};
    if (::fstat(handle.fd(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    return std::make_unique<FileIoHandle>(std::move(handle), path, false, 1, O_RDONLY);
}

}  // namespace vesk::platform
