#pragma once

#include <optional>
#include <string>

#include "disks/DiskFacts.h"

namespace vesk::cli {

// "Drive# N" names the disk of that label in the disk list; anything else is a path. Returns the
// path, or nothing when the label names no disk.
std::optional<std::string> resolveDiskArgument(const std::string& argument, disks::DiskFactsSource& source);

// The disk list as the pages show it: label, model, size, serial number, sectors.
std::string formatDiskList(disks::DiskFactsSource& source);

}  // namespace vesk::cli
