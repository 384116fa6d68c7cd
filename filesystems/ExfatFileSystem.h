#pragma once

// exFAT, read from its boot sector, allocation bitmap, FAT and directories.

#include <cstdint>
#include <vector>

#include "filesystems/FileSystemAnswers.h"
#include "filesystems/Volume.h"

namespace vesk::filesystems {

// Everything before the cluster heap (boot regions, FATs) and every cluster the allocation
// bitmap marks used. Whole when the boot sector makes no sense, the bitmap cannot be found or
// read, or the volume is marked dirty.
UsedSpace exfatUsedSpace(const Volume& volume);

ByteOwners exfatOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets);

}  // namespace vesk::filesystems
