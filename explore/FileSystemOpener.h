#pragma once

#include <string>
#include <vector>

namespace vesk::explore {

// How a partition's file system is shown read-only: by this process itself when it is root, or
// through the system's disk service for a user who is not (udisks/).
class FileSystemOpener {
public:
    virtual ~FileSystemOpener() = default;

    struct Opened {
        std::string device;   // the loop device over the partition's file
        std::string folder;   // where its file system is mounted
        std::string problem;  // why not; then nothing of this attempt is left
    };

    // A read-only loop device over `partitionFile`, its `type` file system mounted read-only.
    virtual Opened open(const std::string& partitionFile, const std::string& type) = 0;

    // Unmounts the file system of the loop device `device` from `mountPoints` and detaches the
    // device. Empty when done, else why not (a file still open in it, say).
    virtual std::string close(const std::string& device, const std::vector<std::string>& mountPoints) = 0;
};

}  // namespace vesk::explore
