#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine {

// Byte ranges of an image's data that its source never gave: what a mapfile (GNU ddrescue's
// format, as DamageMap writes it beside an image) marks with any status but '+'. Reads of them
// must fail, so that a copy or fsck of what lies there notices, instead of taking the fill for data.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    bool operator==(const ByteRange&) const = default;
};

class UnreadRanges {
public:
    UnreadRanges() = default;
    // Ranges in any order; overlapping and touching ones are joined.
    explicit UnreadRanges(std::vector<ByteRange> ranges);

    // The ranges a mapfile's text marks as not copied; nothing, with the line at fault in
    // `problem`, for text that is not a mapfile.
    static std::optional<UnreadRanges> fromMapfile(std::string_view text, std::string* problem = nullptr);

    bool empty() const { return ranges_.empty(); }
    bool touches(std::uint64_t offset, std::uint64_t bytes) const;
    std::uint64_t totalBytes() const;
    const std::vector<ByteRange>& ranges() const { return ranges_; }

private:
    std::vector<ByteRange> ranges_;  // sorted, disjoint, none touching
};

}  // namespace vesk::engine
