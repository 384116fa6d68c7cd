#pragma once

// NTFS through libntfs-3g, which reads the partition's range of the whole disk through device
// operations of our own, so that no partition device is needed.

#include <cstdint>
#include <vector>

#include "filesystems/FileSystemAnswers.h"
#include "filesystems/Volume.h"

namespace vesk::filesystems {

// The clusters the cluster bitmap ($Bitmap) marks used, and the backup boot sector after the
// last cluster. Whole when it cannot be mounted, it is marked dirty, its log file is not clean,
// or the bitmap does not mark the clusters of $MFT and of itself as used.
UsedSpace ntfsUsedSpace(const Volume& volume);

ByteOwners ntfsOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets);

}  // namespace vesk::filesystems
