/*
 * Keeps what a rescue knows of each source sector as a map from a run's first sector to its end
 * and state. The runs cover [0, total_) with no gaps, and no two neighbouring runs share a state.
 * set splits the runs at both ends of the range, drops the runs inside, rewrites the first one and
 * joins it with its neighbours; the queries find the run holding a sector with upper_bound. The
 * same runs are written as a ddrescue-format mapfile in bytes and read back from one, sectors
 * rounded so that a partly copied sector is not counted as copied.
 */
#include "engine/SectorStates.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace vesk::engine {
namespace {

// A number as ddrescue writes it: "0x" hex, or decimal.
std::optional<std::uint64_t> mapfileNumber(std::string_view word) {
    // Only the whole word counts. Trailing characters, a bare "0x", or a value too large for 64
    // bits give nothing. from_chars does not take the "0x" prefix itself, so it is removed first.
    int base = 10;
    if (word.starts_with("0x") || word.starts_with("0X")) {
        word.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Spaces, tabs and carriage returns all separate words, so CRLF text and repeated blanks yield no
// empty or CR-tailed words.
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

// Any other character gives nothing, which fromMapfile reports as a line that is not a mapfile
// line.
std::optional<SectorState> stateOf(char status) {
    switch (status) {
        case '?': return SectorState::NonTried;
        case '*': return SectorState::NonTrimmed;
        case '/': return SectorState::NonScraped;
        case '-': return SectorState::Bad;
        case '+': return SectorState::Finished;
        default: return std::nullopt;
    }
}

// mapfileText writes these prefixes and identityOf matches them, so the two must stay the same.
constexpr std::string_view kSourceLine = "# Source: ";
constexpr std::string_view kDestinationLine = "# Destination: ";

}  // namespace

// A source of zero sectors has no runs at all. Every method checks total_ before reaching into
// runs_, so the empty map is never dereferenced.
SectorStates::SectorStates(std::uint64_t totalSectors) : total_(totalSectors) {
    if (total_ > 0) runs_[0] = {total_, SectorState::NonTried};
}

void SectorStates::splitAt(std::uint64_t sector) {
    if (sector == 0 || sector >= total_) return;
    // The sector lies in (0, total_) and runs_ always holds key 0, so upper_bound is never begin()
    // and prev gives the run holding the sector. Example: [0,100) split at 40 becomes [0,40) and
    // [40,100), both keeping the old state.
    auto holding = std::prev(runs_.upper_bound(sector));
    if (holding->first == sector) return;
    const Run tail{holding->second.end, holding->second.state};
    holding->second.end = sector;
    runs_.emplace(sector, tail);
}

// Joins with the following run first, then with the preceding one. The second join erases `at`, so
// it must come last.
void SectorStates::joinAround(std::map<std::uint64_t, Run>::iterator at) {
    auto after = std::next(at);
    if (after != runs_.end() && after->second.state == at->second.state) {
        at->second.end = after->second.end;
        runs_.erase(after);
    }
    if (at != runs_.begin()) {
        auto before = std::prev(at);
        if (before->second.state == at->second.state) {
            before->second.end = at->second.end;
            runs_.erase(at);
        }
    }
}

void SectorStates::set(std::uint64_t first, std::uint64_t count, SectorState state) {
    if (first >= total_ || count == 0) return;
    // The range is clipped to the source, which also keeps first + count from overflowing.
    // Example: total 100, set(90, 50) ends at 100, and splitAt(100) does nothing.
    const std::uint64_t end = first + std::min(count, total_ - first);
    splitAt(first);
    splitAt(end);
    // splitAt(first) made a run start at first (or first is 0), so find never misses. The runs
    // from the next one up to the one starting at end lie wholly inside and are erased. Trace: 100
    // sectors of '?', set(10, 20, Bad) gives [0,10)?, [10,30)-, [30,100)?.
    auto from = runs_.find(first);
    runs_.erase(std::next(from), runs_.lower_bound(end));
    from->second = {end, state};
    joinAround(from);
}

SectorState SectorStates::at(std::uint64_t sector) const {
    // Sectors past the source read as never tried.
    if (sector >= total_) return SectorState::NonTried;
    return std::prev(runs_.upper_bound(sector))->second.state;
}

std::optional<SectorRun> SectorStates::next(SectorState state, std::uint64_t from) const {
    if (from >= total_) return std::nullopt;
    // The search starts at the run holding `from`, so a matching run that began earlier is
    // returned cut to start at `from`.
    for (auto it = std::prev(runs_.upper_bound(from)); it != runs_.end(); ++it) {
        if (it->second.state != state) continue;
        const std::uint64_t first = std::max(it->first, from);
        return SectorRun{first, it->second.end - first, state};
    }
    return std::nullopt;
}

std::vector<SectorRun> SectorStates::runs(SectorState state) const {
    std::vector<SectorRun> found;
    for (const auto& [first, run] : runs_)
        if (run.state == state) found.push_back({first, run.end - first, state});
    return found;
}

std::vector<SectorRun> SectorStates::runs() const {
    std::vector<SectorRun> found;
    for (const auto& [first, run] : runs_) found.push_back({first, run.end - first, run.state});
    return found;
}

std::uint64_t SectorStates::count(SectorState state) const {
    std::uint64_t sectors = 0;
    // all() compares this sum with total_, so it holds for any state on a source of zero sectors.
    for (const auto& [first, run] : runs_)
        if (run.state == state) sectors += run.end - first;
    return sectors;
}

std::string SectorStates::mapfileText(std::uint64_t bytesPerSector, const MapIdentity& identity,
                                      std::time_t createdAt) const {
    char when[64] = "";
    std::tm local{};
    // When localtime_r fails, the start time stays empty.
    if (localtime_r(&createdAt, &local) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string text = "# Mapfile. Created by Vesk Plenmar\n";
    text += std::string(kSourceLine) + identity.source + "\n";
    text += std::string(kDestinationLine) + identity.destination + "\n";
    text += std::string("# Start time:   ") + when + "\n";
    text += "# current_pos  current_status  current_pass\n";
    // Where a run would go on: the first sector it has not finished with, and what it does there.
    std::uint64_t position = 0;
    char status = '+';
    for (const auto& [first, run] : runs_) {
        // Finished and Bad runs leave nothing to do. When every run is one of them, the position
        // line reads 0 with status '+'.
        if (run.state == SectorState::Finished || run.state == SectorState::Bad) continue;
        position = first;
        status = run.state == SectorState::NonTried ? '?' : run.state == SectorState::NonTrimmed ? '*' : '/';
        break;
    }
    char line[96];
    // Positions and sizes are byte offsets, sector times bytesPerSector, in upper-case hex padded
    // to at least eight digits. The pass field is always 1.
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "     %c               1\n", position * bytesPerSector, status);
    text += line;
    text += "#      pos        size  status\n";
    for (const auto& [first, run] : runs_) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", first * bytesPerSector,
                      (run.end - first) * bytesPerSector, static_cast<char>(run.state));
        text += line;
    }
    return text;
}

std::optional<SectorStates> SectorStates::fromMapfile(std::string_view text, std::uint64_t bytesPerSector,
                                                      std::uint64_t totalSectors, std::string* problem) {
    struct Line {
        std::uint64_t position, size;
        SectorState state;
    };
    std::vector<Line> lines;
    bool positionLineSeen = false;
    std::size_t lineNumber = 0;
    auto fail = [&](std::string why) -> std::optional<SectorStates> {
        if (problem != nullptr) *problem = std::move(why);
        return std::nullopt;
    };
    // A final line without a newline is still read.
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        const std::vector<std::string_view> words = wordsOf(line);
        // Blank and '#' lines are skipped, including the header lines mapfileText writes.
        if (words.empty() || words[0].starts_with('#')) continue;
        const std::string notAMapLine = "line " + std::to_string(lineNumber) + " is not a mapfile line";
        // The current-position line comes first: position, status, and since ddrescue 1.20 the pass.
        if (!positionLineSeen) {
            // The position line is checked only for shape: its status character is not checked
            // against the known statuses, and none of its values is kept.
            if (words.size() < 2 || words.size() > 3 || !mapfileNumber(words[0]) || words[1].size() != 1)
                return fail(notAMapLine);
            positionLineSeen = true;
            continue;
        }
        if (words.size() != 3 || words[2].size() != 1) return fail(notAMapLine);
        auto position = mapfileNumber(words[0]);
        auto size = mapfileNumber(words[1]);
        auto state = stateOf(words[2][0]);
        if (!position || !size || !state) return fail(notAMapLine);
        // Written so nothing overflows: the size is checked first, then position against the limit
        // minus size. Example: 100 sectors of 512 give 51200 bytes; position 51000 with size 400
        // exceeds 50800 and fails.
        if (*size > totalSectors * bytesPerSector || *position > totalSectors * bytesPerSector - *size)
            return fail("line " + std::to_string(lineNumber) + " names bytes past the end of the source");
        lines.push_back({*position, *size, *state});
    }
    if (!positionLineSeen) return fail("it holds no current-position line");
    // Every sector starts never tried, so the bytes no line names stay that way.
    SectorStates states(totalSectors);
    // Copied sectors first, then whatever else touches a sector: a sector copied only in part is not copied.
    for (const Line& line : lines) {
        if (line.state != SectorState::Finished) continue;
        // Copied runs are rounded inward. Example, 512-byte sectors: position 700, size 1000 gives
        // first 2, end 1700/512 = 3, so only sector 2 is copied.
        const std::uint64_t first = (line.position + bytesPerSector - 1) / bytesPerSector;
        const std::uint64_t end = (line.position + line.size) / bytesPerSector;
        if (end > first) states.set(first, end - first, SectorState::Finished);
    }
    for (const Line& line : lines) {
        // A zero-size line is skipped: with an unaligned position the outward rounding would still
        // mark one sector.
        if (line.state == SectorState::Finished || line.size == 0) continue;
        const std::uint64_t first = line.position / bytesPerSector;
        // Other runs are rounded outward and set after every copied run, so they win any shared
        // sector. Example: Bad at 1700, size 300 marks sector 3, which the run above copied only
        // in part. Within this pass, later lines override earlier ones.
        const std::uint64_t end = (line.position + line.size + bytesPerSector - 1) / bytesPerSector;
        states.set(first, end - first, line.state);
    }
    return states;
}

MapIdentity SectorStates::identityOf(std::string_view text) {
    MapIdentity identity;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Only the leading block of '#' lines is read. A map without these two lines, such as one
        // ddrescue wrote, leaves both fields empty.
        if (!line.starts_with('#')) break;
        if (line.starts_with(kSourceLine)) identity.source = line.substr(kSourceLine.size());
        if (line.starts_with(kDestinationLine)) identity.destination = line.substr(kDestinationLine.size());
    }
    return identity;
}

}  // namespace vesk::engine
