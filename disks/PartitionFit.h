#pragma once

// A copy onto a disk smaller than its source: allowed when every partition ends within the
// destination. The copy then stops where the last partition ends, and a GPT gets its backup
// header and table at the destination's end once the copy is written.

#include <cstdint>
#include <string>

#include "filesystems/PartitionTable.h"

namespace vesk::disks {

struct PartitionFit {
    filesystems::PartitionTable table;
    // The least a destination must hold: the last partition's end, with a GPT's backup after it.
    // 0 when the source has no table that can be read: then it needs every byte it has.
    std::uint64_t neededBytes = 0;
};

// The table of the disk (or file standing in for one) at `diskPath`.
PartitionFit partitionFitOfDisk(const std::string& diskPath);
// The table at the start of the data of the image at `imagePath` (raw or compressed).
PartitionFit partitionFitOfImage(const std::string& imagePath);

// Why a destination of `destinationBytes` cannot take the source although its table allows a
// smaller disk: each partition that does not fit, with where it ends ("partition 2 (Microsoft
// basic data) ends at 734003200 bytes (700 MiB), past the 629145600 bytes (600 MiB) of the
// destination"). Empty when every partition fits, or when the source has no table.
std::string partitionsNotFitting(const PartitionFit& fit, std::uint64_t destinationBytes);

// After a copy that stopped at the last partition's end: a GPT's backup header and table written
// at the end of the disk at `destinationPath`, its protective MBR made to span that disk. Nothing
// for another table. Empty on success, else why not.
std::string fitTableToDestination(const PartitionFit& fit, const std::string& destinationPath);

}  // namespace vesk::disks
