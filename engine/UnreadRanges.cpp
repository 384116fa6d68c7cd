/*
 * Parses a GNU ddrescue mapfile into the byte ranges not marked '+', and keeps them sorted and
 * joined so that a span can be checked against them. fromMapfile splits the text into lines and
 * words, requires the position line before any data line, and hands the gathered ranges to the
 * constructor, which drops empty ones, sorts by offset and merges overlapping or adjacent ones;
 * touches depends on that order.
 */
#include "engine/UnreadRanges.h"

#include <algorithm>
#include <charconv>

namespace vesk::engine {
namespace {

// A number as ddrescue writes it: "0x" hex, or decimal.
std::optional<std::uint64_t> mapfileNumber(std::string_view word) {
    int base = 10;
    if (word.starts_with("0x") || word.starts_with("0X")) {
        word.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The whole word must be the number: "12abc" fails the end check, a bare "0x" leaves an empty
    // word, and a value above 2^64-1 fails with result_out_of_range.
    if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

UnreadRanges::UnreadRanges(std::vector<ByteRange> ranges) {
    std::erase_if(ranges, [](const ByteRange& range) { return range.bytes == 0; });
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    for (const ByteRange& range : ranges) {
        // The end is clamped at UINT64_MAX so it cannot wrap: offset 2^64-10 with 100 bytes ends
        // at 2^64-1.
        const std::uint64_t end = range.offset + std::min(range.bytes, UINT64_MAX - range.offset);
        // Sorted by offset, a range joins the last kept one when it starts at or before that one's
        // end: {0,10} then {10,4} become {0,14}, and {0,10} then {5,2} stay {0,10}.
        if (!ranges_.empty() && range.offset <= ranges_.back().offset + ranges_.back().bytes) {
            ByteRange& last = ranges_.back();
            last.bytes = std::max(last.offset + last.bytes, end) - last.offset;
        } else {
            ranges_.push_back({range.offset, end - range.offset});
        }
    }
}

std::optional<UnreadRanges> UnreadRanges::fromMapfile(std::string_view text, std::string* problem) {
    std::vector<ByteRange> unread;
    bool positionLineSeen = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        const std::vector<std::string_view> words = wordsOf(line);
        // Blank lines and lines whose first word starts with '#' are skipped wherever they lie.
        if (words.empty() || words[0].starts_with('#')) continue;
        auto fail = [&]() -> std::optional<UnreadRanges> {
            if (problem != nullptr) *problem = "line " + std::to_string(lineNumber) + " is not a mapfile line";
            return std::nullopt;
        };
        // The current-position line comes first: position, status, and since ddrescue 1.20 the pass.
        if (!positionLineSeen) {
            if (words.size() < 2 || words.size() > 3 || !mapfileNumber(words[0]) || words[1].size() != 1) return fail();
            positionLineSeen = true;
            continue;
        }
        if (words.size() != 3 || words[2].size() != 1) return fail();
        auto position = mapfileNumber(words[0]);
        auto size = mapfileNumber(words[1]);
        if (!position || !size || std::string_view("?*/-+").find(words[2][0]) == std::string_view::npos) return fail();
        // Every status but '+' counts as not copied; ranges stay as written here and are joined by
        // the constructor.
        if (words[2][0] != '+') unread.push_back({*position, *size});
    }
    // Empty text, or text of only comments and blanks, is not a mapfile.
    if (!positionLineSeen) {
        if (problem != nullptr) *problem = "it holds no current-position line";
        return std::nullopt;
    }
    return UnreadRanges(std::move(unread));
}

bool UnreadRanges::touches(std::uint64_t offset, std::uint64_t bytes) const {
    if (bytes == 0) return false;
    // The last range starting before the end of the asked range is the only one that may reach into it.
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), offset + bytes - 1,
                                  [](std::uint64_t at, const ByteRange& range) { return at < range.offset; });
    if (after == ranges_.begin()) return false;
    const ByteRange& range = *std::prev(after);
    // Example: ranges {0,4},{8,4} asked (6,2): the last range starting at or before byte 7 is
    // {0,4}, which ends at 4, not past 6, so false.
    return range.offset + range.bytes > offset;
}

std::uint64_t UnreadRanges::totalBytes() const {
    std::uint64_t total = 0;
    for (const ByteRange& range : ranges_) total += range.bytes;
    return total;
}

}  // namespace vesk::engine
