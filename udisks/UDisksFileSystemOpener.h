#pragma once

#include "explore/FileSystemOpener.h"

namespace vesk::udisks {

// Opens file systems through UDisks2, as the desktop's own image mounter does, for a user who
// is not root: Manager.LoopSetup read-only on a descriptor of the partition's file, then
// Filesystem.Mount, which picks the folder (/media/USER/LABEL); closing is Filesystem.Unmount
// and Loop.Delete. polkit decides each step; the calls wait while a person authenticates.
class UDisksFileSystemOpener : public explore::FileSystemOpener {
public:
    Opened open(const std::string& partitionFile, const std::string& type) override;
    std::string close(const std::string& device, const std::vector<std::string>& mountPoints) override;
};

}  // namespace vesk::udisks
