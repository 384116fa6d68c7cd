#pragma once

#include <cstdint>
#include <string>

namespace vesk::disks {

// A clone destination qualifies when it is not the source and holds at least as many sectors.
bool isEligibleCloneDestination(const std::string& sourceLabel, std::int64_t sourceSectors,
                                const std::string& destinationLabel, std::int64_t destinationSectors);

// A restore may go on when the image's sector data (its size less the 4-byte header) fits the
// destination. The subtraction is unsigned: a file shorter than its header never fits.
bool restoreFits(std::uint64_t imageFileBytes, std::uint64_t destinationBytes);

// An image may be written when the whole source is strictly smaller than the free space.
bool imageFitsFreeSpace(std::uint64_t sourceBytes, std::uint64_t freeBytes);

// A FAT32 volume cannot hold an image of a source of 4 GiB or more.
bool exceedsFat32Limit(bool fat32Volume, std::uint64_t sourceBytes);

}  // namespace vesk::disks
