#pragma once

#include <cstdint>
#include <string>

#include "disks/PageCallbacks.h"
#include "engine/TransferJob.h"

namespace vesk::disks {

// The image page's handling of a path chosen in the save dialog.
struct ImageLocation {
    bool chosen = false;         // false when the folder is not a folder one can write into
    std::string imagePath;       // the chosen path with its extension replaced by ".img"
    std::string folder;          // the path up to its last '/' ("" for a file directly in /)
    std::uint64_t freeBytes = 0;
    std::string freeSpaceText;
    std::string availableSpaceLabel;  // "IDS_AVAIL_SPACE" text followed by the free-space text
    bool startEnabled = true;          // false when the folder's parent is not a directory
};

// The file name loses everything from its last '.' and gains ".img"; dots in folders stay.
std::string normaliseImagePath(const std::string& chosenPath);

// Normalises the path into the job, measures the free bytes of its folder's volume (on the path:
// the process's current folder stays as it is) and checks that the folder's parent exists,
// showing the fixed messages "Setting the current Directory fails" (the folder is none) and
// "Destination location not found.".
ImageLocation chooseImageLocation(const std::string& chosenPath, engine::TransferJob& job, const PageCallbacks& page);

}  // namespace vesk::disks
