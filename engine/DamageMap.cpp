/*
 * Keeps the sectors a run could not copy as ranges in a map keyed by first sector, and renders
 * them as a ddrescue mapfile. add expects ranges in ascending sector order and merges a range that
 * continues the last one with the same damage. touches answers an overlap query with one map
 * lookup. mapfileText clips everything to the sectors the run reached and fills the gaps between
 * stored ranges as copied. It marks the rest as not tried, and joins adjacent pieces of one status
 * before printing each line in bytes.
 */
#include "engine/DamageMap.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace vesk::engine {
namespace {

// Unreadable sectors print as '-'; every other kind of damage prints as '?'.
char statusOf(SectorDamage damage) { return damage == SectorDamage::Unreadable ? '-' : '?'; }

std::string rangeLine(std::uint64_t position, std::uint64_t size, char status) {
    char line[96];
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", position, size, status);
    return line;
}

}  // namespace

bool DamageMap::touches(std::uint64_t firstSector, std::uint64_t sectors) const {
    if (sectors == 0 || ranges_.empty()) return false;
    // The last range starting before the end, if it reaches into the sectors asked about.
    auto after = ranges_.lower_bound(firstSector + sectors);
    if (after == ranges_.begin()) return false;
    const auto& [first, range] = *std::prev(after);
    // lower_bound finds the first range starting at or past the end of the query, so the one
    // before it is the last that can reach into it. Example: ranges at 10 (5 sectors) and 30 (2
    // sectors), query 12 for 8 sectors: lower_bound(20) gives 30, the previous range is 10, and 10
    // + 5 = 15 > 12, so the answer is true.
    return first + range.sectors > firstSector;
}

void DamageMap::add(std::uint64_t firstSector, std::uint64_t sectors, SectorDamage damage) {
    if (sectors == 0) return;
    // Units arrive in sector order: a range that continues the last one of its kind grows it.
    if (!ranges_.empty()) {
        auto& [first, last] = *ranges_.rbegin();
        // Only the last range is compared: unreadable 0..4 followed by unreadable 4..6 becomes one
        // 6-sector range, while a gap or another damage kind starts a new entry.
        if (first + last.sectors == firstSector && last.damage == damage) {
            last.sectors += sectors;
            return;
        }
    }
    // A range whose first sector is already a key replaces the one stored there.
    ranges_[firstSector] = {sectors, damage};
}

std::string DamageMap::mapfileText(std::uint64_t totalSectors, std::uint64_t reachedSectors,
                                   std::uint64_t bytesPerSector, const std::string& source,
                                   std::time_t createdAt) const {
    // Clipped so that totalSectors - reachedSectors below cannot wrap when a caller passes more
    // than the total.
    reachedSectors = std::min(reachedSectors, totalSectors);
    char when[64] = "";
    std::tm local{};
    // When local time cannot be had, the start-time line keeps an empty stamp.
    if (localtime_r(&createdAt, &local) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string text = "# Mapfile. Created by Vesk Plenmar\n";
    text += "# Source: " + source + "\n";
    text += std::string("# Start time:   ") + when + "\n";
    text += "# current_pos  current_status  current_pass\n";
    // A run that ended early stands where it stopped, still copying what it had not tried.
    const bool ended = reachedSectors == totalSectors;
    char current[64];
    std::snprintf(current, sizeof current, "0x%08" PRIX64 "     %c               1\n",
                  ended ? 0 : reachedSectors * bytesPerSector, ended ? '+' : '?');
    text += current;
    text += "#      pos        size  status\n";

    // Neighbours of one status make one line.
    std::uint64_t lineStart = 0, lineEnd = 0;
    char lineStatus = 0;
    // Extends the pending line when the status repeats and the piece starts where that line ends;
    // otherwise it prints the pending line and starts a new one. lineStatus 0 means no line is
    // pending yet.
    auto emit = [&](std::uint64_t first, std::uint64_t sectors, char status) {
        if (sectors == 0) return;
        if (status == lineStatus && first == lineEnd) {
            lineEnd += sectors;
            return;
        }
        if (lineStatus != 0) text += rangeLine(lineStart * bytesPerSector, (lineEnd - lineStart) * bytesPerSector, lineStatus);
        lineStart = first;
        lineEnd = first + sectors;
        lineStatus = status;
    };
    std::uint64_t at = 0;
    for (const auto& [first, range] : ranges_) {
        // Ranges at or past the reached point are not printed as damage; they fall into the '?'
        // tail.
        if (first >= reachedSectors) break;
        emit(at, first - at, '+');
        // A range that straddles the reached point is cut there, so nothing beyond it is called
        // unreadable.
        const std::uint64_t sectors = std::min(range.sectors, reachedSectors - first);
        emit(first, sectors, statusOf(range.damage));
        at = first + sectors;
    }
    emit(at, reachedSectors - at, '+');
    emit(reachedSectors, totalSectors - reachedSectors, '?');
    // The last emit always leaves its line pending, so it is printed here.
    if (lineStatus != 0) text += rangeLine(lineStart * bytesPerSector, (lineEnd - lineStart) * bytesPerSector, lineStatus);
    return text;
}

}  // namespace vesk::engine
