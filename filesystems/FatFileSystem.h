#pragma once

// FAT12, FAT16 and FAT32, read from their boot sector, allocation table and directories.

#include <cstdint>
#include <vector>

#include "filesystems/FileSystemAnswers.h"
#include "filesystems/Volume.h"

namespace vesk::filesystems {

// The reserved sectors, the FATs, a FAT12/16 root directory and every cluster the first FAT does
// not mark free. Whole when the boot sector makes no sense, the FATs disagree, an entry points
// outside the clusters, or the volume is marked as needing a check.
UsedSpace fatUsedSpace(const Volume& volume);

ByteOwners fatOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets);

}  // namespace vesk::filesystems
