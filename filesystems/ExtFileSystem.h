#pragma once

// ext2, ext3 and ext4 through libext2fs, opened at the partition's offset of the whole disk.

#include <cstdint>
#include <vector>

#include "filesystems/FileSystemAnswers.h"
#include "filesystems/Volume.h"

namespace vesk::filesystems {

// The blocks the block bitmaps mark used (metadata included), and the boot area before the first
// data block. Whole when it cannot be opened, its bitmaps do not read (or fail their checksums),
// its journal needs recovery, or it is marked as having errors.
UsedSpace extUsedSpace(const Volume& volume);

ByteOwners extOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets);

}  // namespace vesk::filesystems
