#pragma once

// A Linux swap area: only its first page (the header with its label and UUID) means anything
// once the system that used it is gone.

#include <cstdint>
#include <vector>

#include "filesystems/FileSystemAnswers.h"
#include "filesystems/Volume.h"

namespace vesk::filesystems {

UsedSpace swapUsedSpace(const Volume& volume);

ByteOwners swapOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets);

}  // namespace vesk::filesystems
