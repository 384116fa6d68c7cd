#pragma once

#include <optional>
#include <string>

#include "disks/DiskFacts.h"
#include "engine/RunLog.h"
#include "platform/StorageProbe.h"

namespace vesk::cli {

// "Drive# N" names the disk of that label in the disk list; anything else is a path. Returns the
// path, or nothing when the label names no disk.
std::optional<std::string> resolveDiskArgument(const std::string& argument, disks::DiskFactsSource& source);

// A disk as vesk-cli names it before overwriting it and in its log: its path, and the model, serial
// number and size the disk list shows for it.
engine::DiskDescription diskDescription(const platform::StorageProbe& disk, disks::DiskFactsSource& source);
std::string describeDisk(const platform::StorageProbe& disk, disks::DiskFactsSource& source);

// The disk list as the pages show it (label, model, size, serial number, sectors), with each
// disk's device path and a loop device's backing file.
std::string formatDiskList(disks::DiskFactsSource& source);

}  // namespace vesk::cli
