/*
 * Writes text files in two ways. TextFile keeps one descriptor open and appends as text arrives,
 * keeping the first failure in error_ so that later calls report it. writeTextFile writes
 * everything into a PendingFile and commits it only after every byte went out. readSmallTextFile
 * reads a file whole and returns whatever text it got.
 */
#include "platform/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PendingFile.h"

namespace vesk::platform {

TextFile::~TextFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool TextFile::create(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    // Not through a link, and emptied only once it is known to be a plain file: a device or a
    // FIFO at the path is neither written nor waited for.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd_, 0) != 0)) {
        // If fstat failed, st_mode is still zero and fstat's errno is kept. A file that is not
        // regular reports EINVAL. A failed ftruncate on a regular file keeps its errno.
        const int error = S_ISREG(st.st_mode) || st.st_mode == 0 ? errno : EINVAL;
        ::close(fd_);
        fd_ = -1;
        errno = error;
    }
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool TextFile::append(std::string_view text) {
    if (fd_ < 0) {
        // A file that was never opened reports EBADF; one that was closed by a failure repeats
        // that failure's code.
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    while (!text.empty()) {
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns zero bytes makes no progress, so it is treated as EIO rather
            // than retried.
            error_ = written < 0 ? errno : EIO;
            ::close(fd_);
            fd_ = -1;
            errno = error_;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string readSmallTextFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    ssize_t n;
    // The loop ends at end of file or at any error other than EINTR; the text read up to that
    // point is kept.
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

bool writeTextFile(const std::string& path, std::string_view text) {
    PendingFile pending = PendingFile::create(path);
    if (!pending.valid()) return false;
    for (std::string_view left = text; !left.empty();) {
        const ssize_t written = ::write(pending.fd(), left.data(), left.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A zero-byte write leaves errno unset, so EIO is given before returning.
            if (written == 0) errno = EIO;
            return false;
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
    if (auto committed = pending.commit(); !committed) {
        errno = committed.error;
        return false;
    }
    return true;
}

}  // namespace vesk::platform
