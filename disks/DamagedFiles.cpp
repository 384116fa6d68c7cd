/*
 * Turns a GNU ddrescue mapfile into the byte ranges that were not copied, and writes a report of
 * what lies on those ranges. uncopiedRanges reads the text line by line and keeps only '-' and '?'
 * entries, then passes them to filesystems::normalized. damagedFilesReport asks
 * filesystems::ownersOfDamage for the owners and writes one tab-separated line per row it returns.
 */
#include "disks/DamagedFiles.h"

#include <sstream>

#include "filesystems/DiskSurvey.h"

namespace vesk::disks {
namespace {

// Kind::Unknown falls through to the final return, as does any value the switch does not name.
const char* kindName(filesystems::ByteOwner::Kind kind) {
    using Kind = filesystems::ByteOwner::Kind;
    switch (kind) {
        case Kind::File: return "file";
        case Kind::Directory: return "directory";
        case Kind::Metadata: return "metadata";
        case Kind::Free: return "free";
        case Kind::Unknown: break;
    }
    return "unknown";
}

}  // namespace

std::vector<filesystems::ByteRange> uncopiedRanges(const std::string& mapfileText) {
    std::vector<filesystems::ByteRange> ranges;
    std::istringstream lines(mapfileText);
    std::string line;
    bool positionLineSeen = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The first line that is not a comment is the current position, not a range.
        if (!positionLineSeen) {
            positionLineSeen = true;
            continue;
        }
        std::istringstream fields(line);
        std::string position, size, status;
        // A line with fewer than three fields is skipped, as is any status other than '-' or '?'.
        // For example, "0x1000 0x200 +" is skipped.
        if (!(fields >> position >> size >> status) || (status != "-" && status != "?")) continue;
        try {
            // Base 0 lets "0x1000" read as 4096 and plain digits as decimal. A field that is not a
            // number throws, and the catch below drops the line.
            ranges.push_back({std::stoull(position, nullptr, 0), std::stoull(size, nullptr, 0)});
        } catch (const std::exception&) {
            // Not a range line.
        }
    }
    return filesystems::normalized(std::move(ranges));
}

std::string damagedFilesReport(const std::string& sourceName, const std::string& readFrom,
                               const std::vector<filesystems::ByteRange>& damaged, std::uint64_t sectorBytes) {
    std::string text = "# What lies on the sectors of " + sourceName + " that could not be copied\n";
    text += "# first sector\tlast sector\tpartition\tkind\tname\n";
    for (const filesystems::OwnedBytes& row : filesystems::ownersOfDamage(readFrom, damaged)) {
        // The last sector is the one holding the byte just before end(), so both columns are
        // inclusive. For example, offset 4096 and end 5120 with 512-byte sectors give 8 and 9.
        // sectorBytes must be nonzero.
        text += std::to_string(row.range.offset / sectorBytes) + "\t" + std::to_string((row.range.end() - 1) / sectorBytes) +
                "\t" + (row.partition.empty() ? "-" : row.partition) + "\t" + kindName(row.owner.kind) + "\t" +
                (row.owner.name.empty() ? "-" : row.owner.name) + "\n";
    }
    // With no damage, the report is the two heading lines plus this note.
    if (damaged.empty()) text += "# every sector was copied\n";
    return text;
}

}  // namespace vesk::disks
