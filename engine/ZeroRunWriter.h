#pragma once

#include <cstdint>
#include <span>
#include <sys/uio.h>

#include "platform/IoHandle.h"

namespace vesk::engine {

// Writes through to a disk or file, except that runs of whole aligned blocks of zeros are handed
// to the storage to zero (IoHandle::zeroAt): a raw image gets holes where its data are zeros, a
// restore lets a block device zero the range itself. What reads back is exactly what was given
// either way. Storage that cannot zero a range (a file system without holes, a device without
// the call) gets the zeros written, and is not asked again.
class ZeroRunWriter final : public platform::IoHandle {
public:
    enum class Storage {
        // Holds older data: every run of zeros is zeroed by the storage, or written.
        Written,
        // A new file written front to back, whose bytes never written read as zeros: runs of
        // zeros inside a write are not written at all (the file grows over them as a hole),
        // wherever they lie, and only a run that ends a write is given to the storage, to grow
        // the file to its length.
        Fresh,
    };

    explicit ZeroRunWriter(platform::IoHandle& storage, Storage kind = Storage::Written)
        : storage_(storage), fresh_(kind == Storage::Fresh) {}

    // Blocks are aligned on the storage's offsets: a file system's block, a device's page.
    static constexpr std::uint64_t kBlockBytes = 4096;
    // Shorter runs of zeros are written: the call would cost more than the write.
    static constexpr std::uint64_t kShortestRun = 4 * kBlockBytes;

    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override {
        return storage_.readAt(offset, buffer);
    }
    platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override;
    platform::IoResult writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces) override;
    platform::IoResult size(std::uint64_t& bytes) override { return storage_.size(bytes); }
    platform::IoResult flush() override { return storage_.flush(); }
    platform::IoResult zeroAt(std::uint64_t offset, std::uint64_t length) override {
        return storage_.zeroAt(offset, length);
    }

    // Bytes the storage zeroed instead of having them written.
    std::uint64_t zeroedBytes() const { return zeroedBytes_; }

private:
    platform::IoHandle& storage_;
    bool fresh_;
    bool zeroing_ = true;
    std::uint64_t zeroedBytes_ = 0;
};

}  // namespace vesk::engine
