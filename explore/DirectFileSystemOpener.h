#pragma once

#include <string>

#include "explore/FileSystemOpener.h"

namespace vesk::explore {

// Opens file systems with this process's own loop devices and mounts: for root. Each image gets
// a folder of its own under `root`, with one folder per partition ("p1") in it; closing removes
// the folders it made there, and only those.
class DirectFileSystemOpener : public FileSystemOpener {
public:
    explicit DirectFileSystemOpener(std::string root = "/run/vesk-plenmar") : root_(std::move(root)) {}

    Opened open(const std::string& partitionFile, const std::string& type) override;
    std::string close(const std::string& device, const std::vector<std::string>& mountPoints) override;

private:
    std::string root_;
    std::string imageFolder_;  // made by the first open
};

}  // namespace vesk::explore
