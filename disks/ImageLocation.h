#pragma once

#include <cstdint>
#include <string>

#include "disks/PageCallbacks.h"
#include "engine/TransferJob.h"

namespace vesk::disks {

// The image page's handling of a path chosen in the save dialog.
struct ImageLocation {
    bool chosen = false;         // false when the folder does not exist
    std::string imagePath;       // the chosen path with its extension replaced by ".img"
    std::string folder;          // the path up to its last '/' ("" for a file directly in /)
    std::uint64_t freeBytes = 0;
    std::string freeSpaceText;
    std::string availableSpaceLabel;  // "IDS_AVAIL_SPACE" text followed by the free-space text
    bool startEnabled = true;          // false when the folder's parent is not a directory
};

// The file name loses everything from its last '.' and gains ".img"; dots in folders stay.
std::string normaliseImagePath(const std::string& chosenPath);

// Normalises the path into the job, checks that its folder exists, measures the bytes a user may
// write there and checks that the folder's parent exists, showing the fixed message
// "Destination location not found." when either is missing. The process's folder is not changed.
ImageLocation chooseImageLocation(const std::string& chosenPath, engine::TransferJob& job, const PageCallbacks& page);

}  // namespace vesk::disks
