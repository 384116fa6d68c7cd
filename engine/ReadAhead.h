#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/IoHandle.h"

namespace vesk::engine {

// Reads a file front to back through a window of `windowBytes`, so that the many small reads of
// a walk over chunk records cost few system calls. Reads larger than the window go straight
// through. Only reads: writing through it fails.
class ReadAhead final : public platform::IoHandle {
public:
    ReadAhead(platform::IoHandle& file, std::uint64_t fileSize, std::size_t windowBytes)
        : file_(file), fileSize_(fileSize), windowBytes_(windowBytes) {}

    platform::IoResult readAt(std::uint64_t position, std::span<std::byte> into) override;
    platform::IoResult writeAt(std::uint64_t, std::span<const std::byte>) override;
    platform::IoResult size(std::uint64_t& bytes) override;
    platform::IoResult flush() override { return platform::IoResult::success(); }

private:
    platform::IoHandle& file_;
    std::uint64_t fileSize_;
    std::size_t windowBytes_;
    std::uint64_t start_ = 0;
    std::vector<std::byte> window_;
};

}  // namespace vesk::engine
