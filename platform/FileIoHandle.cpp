/*
 * Implements the file-backed IoHandle. On the O_DIRECT path a transfer is chosen by its alignment:
 * aligned transfers go straight through, unaligned addresses use a bounce buffer, and unaligned
 * extents clear O_DIRECT under bufferedMutex_. Buffered writes can pace writeback through
 * kickedUpTo_ and waitedUpTo_ when streaming is on. Every write and zeroing first checks the
 * optional capacity limit. zeroAt picks BLKZEROOUT for a block device, or a punched hole plus
 * growth for a regular file.
 */
#include "platform/FileIoHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace vesk::platform {

FileIoHandle::FileIoHandle(FileHandle handle, bool direct, std::size_t logicalBlock)
    : handle_(std::move(handle)), direct_(direct), logicalBlock_(logicalBlock == 0 ? 512 : logicalBlock) {}

bool FileIoHandle::alignedExtent(std::uint64_t offset, std::size_t length) const {
    return offset % logicalBlock_ == 0 && length % logicalBlock_ == 0;
}

bool FileIoHandle::beyondCapacity(std::uint64_t offset, std::uint64_t length) const {
    // Written so that offset + length cannot overflow. For example, with a capacity of 1000,
    // offset 900 and length 200, the test is 200 > 100, so the transfer is refused. Without a
    // capacity nothing is beyond it.
    return capacity_ && (offset > *capacity_ || length > *capacity_ - offset);
}

bool FileIoHandle::alignedAddress(const void* address) const {
    return reinterpret_cast<std::uintptr_t>(address) % logicalBlock_ == 0;
}

// A second descriptor would have to be opened by path (a device another file may have taken
// over since) or through /proc/self/fd (refused to a user who got the device from the disk
// service): the one open file description is used, without O_DIRECT for this transfer.
template <typename Transfer>
IoResult FileIoHandle::withoutDirectIo(Transfer transfer) {
    std::lock_guard lock(bufferedMutex_);
    const int fd = handle_.fd();
    const int flags = ::fcntl(fd, F_GETFL);
    // O_DIRECT belongs to the open file description, so clearing it affects every transfer on this
    // descriptor until the flags are restored below.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) != 0) return IoResult::failure(errno);
    IoResult result = transfer(fd);
    // A failure to restore the flags is reported only when the transfer itself succeeded, so the
    // transfer's own error is never hidden.
    if (::fcntl(fd, F_SETFL, flags) != 0 && result) result = IoResult::failure(errno);
    return result;
}

void FileIoHandle::paceWriteback(std::uint64_t offset, std::uint64_t length) {
    constexpr std::uint64_t kWindow = 8u << 20;
    const std::uint64_t end = offset + length;
    // Acts once the end passes 8 MiB beyond where writeback last started. For example, a first
    // write ending at 8 MiB starts writeback of 0 to 8 MiB and waits for nothing. When the writes
    // reach 16 MiB, writeback of 8 to 16 MiB starts, 0 to 8 MiB is waited for and dropped from the
    // cache, and waitedUpTo_ becomes 8 MiB.
    if (!streaming_ || end < kickedUpTo_ + kWindow) return;
    const int fd = handle_.fd();
    ::sync_file_range(fd, static_cast<off_t>(kickedUpTo_), static_cast<off_t>(end - kickedUpTo_),
                      SYNC_FILE_RANGE_WRITE);
    // The wait covers only ranges whose writeback was started in an earlier call, so at least one
    // window stays in flight.
    if (kickedUpTo_ > waitedUpTo_) {
        // Results are not needed here: the final flush reports any failure.
        ::sync_file_range(fd, static_cast<off_t>(waitedUpTo_), static_cast<off_t>(kickedUpTo_ - waitedUpTo_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd, static_cast<off_t>(waitedUpTo_), static_cast<off_t>(kickedUpTo_ - waitedUpTo_),
                        POSIX_FADV_DONTNEED);
        waitedUpTo_ = kickedUpTo_;
    }
    kickedUpTo_ = end;
}

IoResult FileIoHandle::readAt(std::uint64_t offset, std::span<std::byte> buffer) {
    if (!direct_) return readFully(handle_.fd(), offset, buffer);
    if (!alignedExtent(offset, buffer.size()))
        return withoutDirectIo([&](int fd) { return readFully(fd, offset, buffer); });
    // An aligned extent in an aligned buffer goes straight to the device. Only an unaligned buffer
    // address pays for the bounce buffer and copy below.
    if (alignedAddress(buffer.data())) return readFully(handle_.fd(), offset, buffer);
    AlignedBuffer bounce(buffer.size());
    IoResult result = readFully(handle_.fd(), offset, bounce.span());
    // The caller's buffer is filled only on success.
    if (result) std::memcpy(buffer.data(), bounce.data(), buffer.size());
    return result;
}

IoResult FileIoHandle::writeAt(std::uint64_t offset, std::span<const std::byte> data) {
    // The capacity check comes before any path is chosen, so every variant of the write is refused
    // with ENOSPC past the limit.
    if (beyondCapacity(offset, data.size())) return IoResult::failure(ENOSPC);
    if (!direct_) {
        IoResult result = writeFully(handle_.fd(), offset, data);
        // Writeback pacing applies only to buffered writes, since direct writes bypass the page
        // cache.
        if (result) paceWriteback(offset, data.size());
        return result;
    }
    if (!alignedExtent(offset, data.size()))
        return withoutDirectIo([&](int fd) { return writeFully(fd, offset, data); });
    if (alignedAddress(data.data())) return writeFully(handle_.fd(), offset, data);
    AlignedBuffer bounce(data.size());
    std::memcpy(bounce.data(), data.data(), data.size());
    return writeFully(handle_.fd(), offset, bounce.span());
}

IoResult FileIoHandle::writeGatherAt(std::uint64_t offset, std::span<const iovec> gathered) {
    // Pieces that follow each other in memory become one: units of one read batch go out as a
    // single aligned transfer.
    std::vector<iovec> pieces;
    // Adjacent pieces are merged only when each starts exactly where the previous one ends in
    // memory; the order of pieces is kept.
    pieces.reserve(gathered.size());
    for (const iovec& piece : gathered) {
        if (!pieces.empty() &&
            static_cast<char*>(pieces.back().iov_base) + pieces.back().iov_len == piece.iov_base)
            pieces.back().iov_len += piece.iov_len;
        else
            pieces.push_back(piece);
    }
    std::uint64_t total = 0;
    for (const iovec& piece : pieces) total += piece.iov_len;
    if (beyondCapacity(offset, total)) return IoResult::failure(ENOSPC);
    // A single merged piece is handed to writeAt, which repeats the capacity check and picks the
    // direct or buffered path.
    if (pieces.size() == 1) return writeAt(offset, {static_cast<const std::byte*>(pieces[0].iov_base), pieces[0].iov_len});
    if (!direct_) {
        IoResult result = writeGatherFully(handle_.fd(), offset, pieces);
        if (result) paceWriteback(offset, total);
        return result;
    }
    for (const iovec& piece : pieces) {
        // Any piece with an unaligned length or address hands the whole write to IoHandle's own
        // writeGatherAt.
        if (piece.iov_len % logicalBlock_ != 0 || !alignedAddress(piece.iov_base))
            return IoHandle::writeGatherAt(offset, pieces);
    }
    if (offset % logicalBlock_ != 0) return IoHandle::writeGatherAt(offset, pieces);
    return writeGatherFully(handle_.fd(), offset, pieces);
}

IoResult FileIoHandle::size(std::uint64_t& bytes) { return sizeOf(handle_.fd(), bytes); }

namespace {

// File systems that keep no holes: a hole punched there is refused, and a file grown over a range
// gets its zeros written by the kernel, at the cost of writing them.
bool keepsNoHoles(int fd) {
    constexpr decltype(statfs::f_type) kExfatMagic = 0x2011BAB0;
    struct statfs volume {};
    // When the file system cannot be examined, it is treated as keeping no holes, so zeroAt
    // reports EOPNOTSUPP.
    if (::fstatfs(fd, &volume) != 0) return true;
    return volume.f_type == MSDOS_SUPER_MAGIC || volume.f_type == kExfatMagic;
}

}  // namespace

IoResult FileIoHandle::zeroAt(std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return IoResult::success();
    if (beyondCapacity(offset, length)) return IoResult::failure(ENOSPC);
    const int fd = handle_.fd();
    struct stat facts {};
    if (::fstat(fd, &facts) != 0) return IoResult::failure(errno);
    if (S_ISBLK(facts.st_mode)) {
        // The constructor allows a logical block as small as 1, as image files use. A block device
        // is still zeroed only in multiples of at least 512 bytes.
        const std::uint64_t block = std::max<std::uint64_t>(logicalBlock_, 512);
        if (offset % block != 0 || length % block != 0) return IoResult::failure(EOPNOTSUPP);
        std::uint64_t range[2] = {offset, length};
        // BLKZEROOUT takes a start and a length in bytes.
        if (::ioctl(fd, BLKZEROOUT, range) != 0) return IoResult::failure(errno);
        return IoResult::success();
    }
    if (!S_ISREG(facts.st_mode) || keepsNoHoles(fd)) return IoResult::failure(EOPNOTSUPP);
    const auto fileBytes = static_cast<std::uint64_t>(facts.st_size);
    const std::uint64_t end = offset + length;
    // Only the part inside the current file is punched, and the rest is covered by growing the
    // file. For example, with a 1000-byte file, offset 800 and length 400, bytes 800 to 1000
    // become a hole and the file is truncated up to 1200.
    if (offset < fileBytes &&
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(std::min(end, fileBytes) - offset)) != 0)
        return IoResult::failure(errno);
    if (end > fileBytes && ::ftruncate(fd, static_cast<off_t>(end)) != 0) return IoResult::failure(errno);
    return IoResult::success();
}

IoResult FileIoHandle::flush() {
    // Also writes back the unaligned transfers, which went through the device's page cache.
    if (::fsync(handle_.fd()) != 0) return IoResult::failure(errno);
    return IoResult::success();
}

}  // namespace vesk::platform
