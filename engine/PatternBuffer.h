#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <span>

#include "platform/AlignedBuffer.h"

namespace vesk::engine {

// A buffer of one byte value, made the first time a unit needs it: most runs never do.
class PatternBuffer {
public:
    PatternBuffer(std::byte value, std::size_t bytes) : value_(value), bytes_(bytes) {}

    // Throws std::bad_alloc when the buffer cannot be made.
    std::span<const std::byte> first(std::size_t bytes) {
        std::call_once(made_, [&] {
            buffer_ = platform::AlignedBuffer(bytes_);
            std::fill_n(buffer_.data(), bytes_, value_);
        });
        return {buffer_.data(), bytes};
    }

private:
    std::byte value_;
    std::size_t bytes_;
    std::once_flag made_;
    platform::AlignedBuffer buffer_;
};

}  // namespace vesk::engine
