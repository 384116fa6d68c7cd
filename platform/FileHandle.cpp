/*
 * Wraps raw descriptors with ownership and I/O loops. FileHandle opens with O_CLOEXEC, retries
 * EINTR, and closes once. openStorage adds checks on the file type before and after the open, so
 * that FIFOs and character devices are never waited on. The free functions then work on the bare
 * descriptor: full-length positional reads and writes, gathered writes, size, an advisory flock,
 * and unlink.
 */
#include "platform/FileHandle.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        // The self-check keeps a self-move from closing the descriptor it is about to keep.
        fd_ = other.release();
    }
    return *this;
}

FileHandle FileHandle::open(const std::string& path, int flags, unsigned mode) {
    int fd;
    do {
        // O_CLOEXEC is always added, so no descriptor from here leaks into a child program.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileHandle(fd);
}

namespace {

bool isStorage(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode); }

}  // namespace

FileHandle openStorage(const std::string& path, int flags, unsigned mode) {
    struct stat st {};
    // A missing path is left to open(2): it may be created, or it fails with ENOENT.
    if (::stat(path.c_str(), &st) == 0 && !isStorage(st)) {
        errno = ENODEV;
        return FileHandle();
    }
    // O_NONBLOCK makes the open itself return at once, even if a FIFO or character device replaced
    // the path after the stat above. The fstat below then rejects it by type.
    FileHandle handle = FileHandle::open(path, flags | O_NONBLOCK, mode);
    if (!handle.valid()) return handle;
    if (::fstat(handle.fd(), &st) != 0) return FileHandle();
    if (!isStorage(st)) {
        errno = ENODEV;
        return FileHandle();
    }
    // O_NONBLOCK is cleared again unless the caller asked for it, so that reads and writes on the
    // returned descriptor block as usual.
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(handle.fd(), F_SETFL, ::fcntl(handle.fd(), F_GETFL) & ~O_NONBLOCK) != 0)
        return FileHandle();
    return handle;
}

int FileHandle::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileHandle::close() {
    if (fd_ >= 0) {
        ::close(fd_);  // never retried: Linux releases the descriptor even on EINTR
        fd_ = -1;
    }
}

IoResult readFully(int fd, std::uint64_t offset, std::span<std::byte> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoResult::failure(errno);
        }
        if (n == 0) return IoResult::failure(IoResult::kShortTransfer);
        done += static_cast<std::size_t>(n);
    }
    return IoResult::success();
}

IoResult writeFully(int fd, std::uint64_t offset, std::span<const std::byte> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoResult::failure(errno);
        }
        if (n == 0) return IoResult::failure(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return IoResult::success();
}

IoResult writeGatherFully(int fd, std::uint64_t offset, std::span<const iovec> pieces) {
    // A working copy, since its entries are advanced in place as bytes are written.
    std::vector<iovec> rest(pieces.begin(), pieces.end());
    std::size_t first = 0;
    while (first < rest.size()) {
        // pwritev takes at most IOV_MAX entries per call, and the rest go in later rounds.
        int count = static_cast<int>(std::min<std::size_t>(rest.size() - first, IOV_MAX));
        ssize_t n = ::pwritev(fd, rest.data() + first, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoResult::failure(errno);
        }
        if (n == 0) return IoResult::failure(ENOSPC);
        offset += static_cast<std::uint64_t>(n);
        auto left = static_cast<std::size_t>(n);
        // Skips every piece that was written in full. For example, with pieces of 4096 and 4096
        // bytes and n = 6000, the first is passed and left is 1904. The second then starts 1904
        // bytes in, with 2192 bytes left. Zero-length pieces are skipped here too.
        while (first < rest.size() && left >= rest[first].iov_len) {
            left -= rest[first].iov_len;
            ++first;
        }
        if (left > 0) {
            rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + left;
            rest[first].iov_len -= left;
        }
    }
    return IoResult::success();
}

IoResult sizeOf(int fd, std::uint64_t& size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return IoResult::failure(errno);
    if (S_ISBLK(st.st_mode)) {
        std::uint64_t bytes = 0;
        // A block device's st_size is 0, so its size comes from the kernel instead.
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return IoResult::failure(errno);
        size = bytes;
        return IoResult::success();
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return IoResult::success();
}

bool isBlockDevice(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
}

IoResult lockFile(int fd, bool exclusive) {
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // LOCK_NB turns a conflicting lock into EWOULDBLOCK, which is reported as EBUSY. An EINTR
        // retries the call.
        return IoResult::failure(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    return IoResult::success();
}

bool deleteFile(const std::string& path) {
    // errno is only looked at when unlink failed, so a missing file counts as deleted.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace vesk::platform
