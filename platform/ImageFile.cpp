#include "platform/ImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileIoHandle.h"

namespace vesk::platform {

namespace {

// The older file at `path`, locked for this run; an invalid handle when there is none (or a link,
// which the rename replaces without following).
bool lockOlderFile(const std::string& path, bool empty, FileHandle& older) {
    older = FileHandle::open(path, (empty ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK);
    if (!older.valid()) return errno == ENOENT || errno == ELOOP;
    struct stat st {};
    if (::fstat(older.fd(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (IoResult locked = lockFile(older.fd(), true); !locked) {
        errno = locked.error;
        return false;
    }
    return !empty || ::ftruncate(older.fd(), 0) == 0;
}

}  // namespace

NewImageFile::NewImageFile(PendingFile pending, FileHandle older)
    : pending_(std::move(pending)), older_(std::move(older)) {
    io_ = std::make_unique<FileIoHandle>(pending_.takeHandle(), false, 1);
    io_->streamWriteback();
}

std::unique_ptr<NewImageFile> createImageFile(const std::string& path, bool emptyOlderFirst) {
    FileHandle older;
    if (!lockOlderFile(path, emptyOlderFirst, older)) return nullptr;
    PendingFile pending = PendingFile::create(path);
    if (!pending.valid()) return nullptr;
    return std::make_unique<NewImageFile>(std::move(pending), std::move(older));
}

std::unique_ptr<IoHandle> openImageForUpdate(const std::string& path) {
    FileHandle handle = FileHandle::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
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
    return std::make_unique<FileIoHandle>(std::move(handle), false, 1);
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
