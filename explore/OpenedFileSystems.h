#pragma once

#include <string>
#include <vector>

#include "explore/FileSystemOpener.h"

namespace vesk::explore {

struct OpenedFileSystem {
    std::string partition;  // "p1"
    std::string type;       // libblkid's name, "ext4"
    std::string folder;     // where it is mounted; empty when it could not be
    std::string problem;
};

// Opens the file system of each partition file ("p1", "p2", ...) of the image view mounted at
// `viewFolder`, in the partitions' order. Partitions that hold no file system to mount (nothing
// recognised, swap, a member of a volume group or an array, an encrypted volume) are left out.
std::vector<OpenedFileSystem> openFileSystems(const std::string& viewFolder, FileSystemOpener& opener);

// Closes every file system and loop device over a partition file of `viewFolder`, found from
// the kernel's loop devices rather than from a record, so that a killed program leaves nothing
// that this cannot find. The problems, empty when all is closed.
std::vector<std::string> closeFileSystems(const std::string& viewFolder, FileSystemOpener& opener);

}  // namespace vesk::explore
