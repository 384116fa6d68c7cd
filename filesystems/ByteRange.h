#pragma once

#include <cstdint>
#include <vector>

namespace vesk::filesystems {

// A run of bytes: of a disk, or of a file system counted from its first byte.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return offset + length; }
    bool operator==(const ByteRange&) const = default;
};

// Sorted by offset, empty ranges dropped, overlapping or touching ranges joined.
std::vector<ByteRange> normalized(std::vector<ByteRange> ranges);

// Appends [offset, offset + length), joined with the last range when it touches it. For callers
// that add runs in ascending order.
void appendRun(std::vector<ByteRange>& ranges, std::uint64_t offset, std::uint64_t length);

std::uint64_t totalLength(const std::vector<ByteRange>& ranges);

}  // namespace vesk::filesystems
