/*
 * Builds the line naming the device a run is about to write, from describeDisk; a file or any
 * other destination gets nothing.
 */
#include "tools/cli/WriteTarget.h"

#include "tools/cli/DiskLabels.h"

namespace vesk::cli {

std::optional<std::string> writeTargetLine(const platform::StorageProbe& destination, disks::DiskFactsSource& source) {
    if (destination.kind != platform::StorageProbe::Kind::BlockDevice) return std::nullopt;
    return "vesk-cli: writing " + describeDisk(destination, source) + "\n";
}

}  // namespace vesk::cli
