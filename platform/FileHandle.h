#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/uio.h>

#include "platform/IoResult.h"

namespace vesk::platform {

// Owns one file descriptor; closes it exactly once.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    // open(2) with O_CLOEXEC added; an invalid handle and errno on failure.
    static FileHandle open(const std::string& path, int flags, unsigned mode = 0644);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release();
    void close();

private:
    int fd_ = -1;
};

// Opens what stands at `path` only when it is a regular file or a block device, and without
// waiting: open(2) of a FIFO waits for a writer, and a character device (a terminal, a tape) may
// wait or act on being opened. Anything else fails with ENODEV before it is opened, and also when
// it took the path's place just before the open. The descriptor is blocking unless `flags` asks
// for O_NONBLOCK.
FileHandle openStorage(const std::string& path, int flags, unsigned mode = 0644);

// The only loops over pread/pwrite in the program.
//
// readFully: reads exactly buffer.size() bytes at `offset`. EINTR is retried. A short count is
// continued from where it stopped; a read that returns 0 before the end (end of file) fails with
// IoResult::kShortTransfer. Any other error fails with its errno. On failure the buffer's
// contents are unspecified.
IoResult readFully(int fd, std::uint64_t offset, std::span<std::byte> buffer);

// writeFully: writes exactly data.size() bytes at `offset`, retrying EINTR and continuing short
// counts. A write that makes no progress fails with ENOSPC; other errors with their errno.
IoResult writeFully(int fd, std::uint64_t offset, std::span<const std::byte> data);

// writeGatherFully: the pieces written back to back from `offset`, with the contract of writeFully.
IoResult writeGatherFully(int fd, std::uint64_t offset, std::span<const iovec> pieces);

// Size in bytes of a regular file or block device; fails with errno.
IoResult sizeOf(int fd, std::uint64_t& size);

bool isBlockDevice(int fd);

// An advisory lock on the whole file, taken without waiting: shared for readers, exclusive for a
// writer. Fails with EBUSY while another open file holds a lock that conflicts.
IoResult lockFile(int fd, bool exclusive);

// Removes a file; true when it is gone afterwards (also when it never existed).
bool deleteFile(const std::string& path);

}  // namespace vesk::platform
