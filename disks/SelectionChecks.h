#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/DiskList.h"
#include "disks/PageCallbacks.h"

namespace vesk::disks {

// A clone destination qualifies when it is not the source and holds at least as many sectors.
bool isEligibleCloneDestination(const std::string& sourceLabel, std::int64_t sourceSectors,
                                const std::string& destinationLabel, std::int64_t destinationSectors);

// The destinations a clone page offers, in list order. With no source chosen (label " ",
// 0 sectors) every disk qualifies.
std::vector<const DiskRecord*> eligibleCloneDestinations(const DiskList& list, const std::string& sourceLabel,
                                                         std::int64_t sourceSectors);

// A restore may go on when the image's sector data (its size less the 4-byte header) fits the
// destination. The subtraction is unsigned: a file shorter than its header never fits.
bool restoreFits(std::uint64_t imageFileBytes, std::uint64_t destinationBytes);

// An image may be written when the whole source is strictly smaller than the free space.
bool imageFitsFreeSpace(std::uint64_t sourceBytes, std::uint64_t freeBytes);

// A FAT32 volume cannot hold an image of a source of 4 GiB or more.
bool exceedsFat32Limit(bool fat32Volume, std::uint64_t sourceBytes);

// The image page's checks before its confirmation: the FAT32 limit by the file system holding
// `imagePath`, then the free space measured when the location was chosen. Shows the first
// failure's text and returns false.
bool imageProceedChecks(std::uint64_t sourceBytes, std::uint64_t freeBytes, const std::string& imagePath,
                        const PageCallbacks& page);

// The restore page's check; shows "IDS_NOTENOUGH_SPACE" and returns false when the image's data
// do not fit.
bool restoreSizeCheck(std::uint64_t imageFileBytes, std::uint64_t destinationBytes, const PageCallbacks& page);

// Decimal text to number as the pages read record fields; 0 for text that is not a number.
std::int64_t parseDecimal(const std::string& text);

}  // namespace vesk::disks
