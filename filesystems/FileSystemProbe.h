#pragma once

// What a range of a disk holds, as libblkid recognises it.

#include <string>

#include "filesystems/Volume.h"

namespace vesk::filesystems {

struct FileSystemIdentity {
    std::string type;   // libblkid's name: "ext4", "ntfs", "vfat", "exfat", "swap", "LVM2_member"...; empty: none found
    std::string label;
    std::string version;  // "FAT32", "1.0"...
};

FileSystemIdentity probeFileSystem(const Volume& volume);

}  // namespace vesk::filesystems
