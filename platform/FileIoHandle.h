#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/AlignedBuffer.h"
#include "platform/FileHandle.h"
#include "platform/IoHandle.h"

namespace vesk::platform {

// IoHandle over a file descriptor. On a block device opened with O_DIRECT, transfers whose
// buffer address is not aligned go through an aligned bounce buffer, and transfers whose offset
// or length is not a whole number of logical blocks are made on the same descriptor with O_DIRECT
// cleared for their length (the kernel keeps buffered and direct transfers of a device coherent),
// so callers never see EINVAL for alignment. Nothing is ever opened again by path: by then the
// path may name another device.
class FileIoHandle final : public IoHandle {
public:
    // `logicalBlock` is the device's logical block size when `direct` is set.
    FileIoHandle(FileHandle handle, bool direct, std::size_t logicalBlock);

    IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override;
    IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override;
    IoResult writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces) override;
    IoResult size(std::uint64_t& bytes) override;
    IoResult flush() override;
    // A block device zeroes the range itself (BLKZEROOUT, in whole logical blocks); a regular
    // file gets a hole, or grows over it. FAT and exFAT keep no holes: EOPNOTSUPP there.
    IoResult zeroAt(std::uint64_t offset, std::uint64_t length) override;

    bool direct() const { return direct_; }

    // A regular file standing in for a disk keeps the disk's size: writes past it fail with
    // ENOSPC, as they would on the disk, instead of growing the file.
    void limitToSize(std::uint64_t bytes) { capacity_ = bytes; }

    // For a file written front to back (an image): start writing each few MiB back to the disk
    // as soon as it is written and wait for the older ones, as direct I/O would, instead of
    // piling up dirty pages for one long flush at the end.
    void streamWriteback() { streaming_ = true; }
    int fd() const { return handle_.fd(); }

private:
    bool alignedExtent(std::uint64_t offset, std::size_t length) const;
    bool beyondCapacity(std::uint64_t offset, std::uint64_t length) const;
    void paceWriteback(std::uint64_t offset, std::uint64_t length);
    bool alignedAddress(const void* address) const;
    template <typename Transfer>
    IoResult withoutDirectIo(Transfer transfer);

    FileHandle handle_;
    bool direct_;
    std::size_t logicalBlock_;

    std::optional<std::uint64_t> capacity_;
    bool streaming_ = false;
    std::uint64_t kickedUpTo_ = 0;  // writeback started below this offset
    std::uint64_t waitedUpTo_ = 0;  // on the disk below this offset

    // Held while O_DIRECT is cleared, so that one unaligned transfer cannot set it again under
    // another. An aligned transfer meanwhile goes through the page cache, which is as correct.
    std::mutex bufferedMutex_;
};

}  // namespace vesk::platform
