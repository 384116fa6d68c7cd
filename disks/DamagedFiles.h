#pragma once

// After a run that could not copy some sectors: which files, folders or file-system structures
// lie on them, for the user who asks what the damage hit.

#include <cstdint>
#include <string>
#include <vector>

#include "filesystems/ByteRange.h"

namespace vesk::disks {

// The ranges a GNU ddrescue mapfile marks unreadable ('-') or not copied ('?', filled or not
// reached), in bytes of the disk. Lines that are no range lines are skipped.
std::vector<filesystems::ByteRange> uncopiedRanges(const std::string& mapfileText);

// The report, one tab-separated line per run of sectors with one owner: first sector, last
// sector, partition, kind (file, directory, metadata, free, unknown) and name, under a heading
// that names `sourceName`. The owners are read from the disk (or raw image) at `readFrom`.
std::string damagedFilesReport(const std::string& sourceName, const std::string& readFrom,
                               const std::vector<filesystems::ByteRange>& damaged, std::uint64_t sectorBytes);

}  // namespace vesk::disks
