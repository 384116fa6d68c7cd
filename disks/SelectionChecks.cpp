#include "disks/SelectionChecks.h"

namespace vesk::disks {

bool isEligibleCloneDestination(const std::string& sourceLabel, std::int64_t sourceSectors,
                                const std::string& destinationLabel, std::int64_t destinationSectors) {
    return destinationLabel != sourceLabel && destinationSectors >= sourceSectors;
}

bool restoreFits(std::uint64_t imageFileBytes, std::uint64_t destinationBytes) {
    return imageFileBytes - 4 <= destinationBytes;
}

bool imageFitsFreeSpace(std::uint64_t sourceBytes, std::uint64_t freeBytes) { return sourceBytes < freeBytes; }

bool exceedsFat32Limit(bool fat32Volume, std::uint64_t sourceBytes) {
    return fat32Volume && sourceBytes >= (std::uint64_t{1} << 32);
}

}  // namespace vesk::disks
