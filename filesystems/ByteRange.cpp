/*
 * Helpers for lists of byte runs: joining overlaps, appending runs in order, and summing their
 * lengths.
 */
#include "filesystems/ByteRange.h"

#include <algorithm>

namespace vesk::filesystems {

std::vector<ByteRange> normalized(std::vector<ByteRange> ranges) {
    std::erase_if(ranges, [](const ByteRange& range) { return range.length == 0; });
    // Example: {10,5}, {0,10}, {12,8} sort to {0,10}, {10,5}, {12,8}; the second touches the first
    // and becomes {0,15}, and the third overlaps it, giving {0,20}.
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        if (!joined.empty() && range.offset <= joined.back().end()) {
            joined.back().length = std::max(joined.back().end(), range.end()) - joined.back().offset;
            continue;
        }
        joined.push_back(range);
    }
    return joined;
}

void appendRun(std::vector<ByteRange>& ranges, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;
    // Only the last range is looked at, so runs appended out of order are not joined or sorted.
    if (!ranges.empty() && ranges.back().end() == offset) {
        ranges.back().length += length;
        return;
    }
    ranges.push_back({offset, length});
}

std::uint64_t totalLength(const std::vector<ByteRange>& ranges) {
    std::uint64_t total = 0;
    for (const ByteRange& range : ranges) total += range.length;
    return total;
}

}  // namespace vesk::filesystems
