#pragma once

#include <cstdint>
#include <memory>

#include "platform/IoHandle.h"

namespace vesk::engine {

// A file standing in for a disk that ends inside its last sector, read as the disk of whole
// sectors it stands for: the rest of that sector reads as zeros, as a raw image's last sector is
// restored. Bytes of the file are never left out; reads of them fail as the file's own do.
class PaddedLastSector final : public platform::IoHandle {
public:
    // `heldBytes`: what the file holds; `paddedBytes`: that, rounded up to a whole sector.
    PaddedLastSector(std::unique_ptr<platform::IoHandle> file, std::uint64_t heldBytes, std::uint64_t paddedBytes)
        : file_(std::move(file)), heldBytes_(heldBytes), paddedBytes_(paddedBytes) {}

    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override;
    platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override {
        return file_->writeAt(offset, data);
    }
    platform::IoResult size(std::uint64_t& bytes) override {
        bytes = paddedBytes_;
        return platform::IoResult::success();
    }
    platform::IoResult flush() override { return file_->flush(); }

private:
    std::unique_ptr<platform::IoHandle> file_;
    std::uint64_t heldBytes_;
    std::uint64_t paddedBytes_;
};

}  // namespace vesk::engine
