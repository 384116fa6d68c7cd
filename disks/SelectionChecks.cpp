#include "disks/SelectionChecks.h"

#include <charconv>

#include "config/TextLookup.h"
#include "platform/Volume.h"

namespace vesk::disks {

bool isEligibleCloneDestination(const std::string& sourceLabel, std::int64_t sourceSectors,
                                const std::string& destinationLabel, std::int64_t destinationSectors) {
    return destinationLabel != sourceLabel && destinationSectors >= sourceSectors;
}

std::vector<const DiskRecord*> eligibleCloneDestinations(const DiskList& list, const std::string& sourceLabel,
                                                         std::int64_t sourceSectors) {
    std::vector<const DiskRecord*> eligible;
    for (const auto& disk : list.disks())
        if (isEligibleCloneDestination(sourceLabel, sourceSectors, disk.drive, parseDecimal(disk.totalSectors)))
            eligible.push_back(&disk);
    return eligible;
}

bool restoreFits(std::uint64_t imageFileBytes, std::uint64_t destinationBytes) {
    return imageFileBytes - 4 <= destinationBytes;
}

bool imageFitsFreeSpace(std::uint64_t sourceBytes, std::uint64_t freeBytes) { return sourceBytes < freeBytes; }

bool exceedsFat32Limit(bool fat32Volume, std::uint64_t sourceBytes) {
    return fat32Volume && sourceBytes >= (std::uint64_t{1} << 32);
}

bool imageProceedChecks(std::uint64_t sourceBytes, std::uint64_t freeBytes, const std::string& imagePath,
                        const PageCallbacks& page) {
    if (exceedsFat32Limit(platform::isFat32Volume(imagePath), sourceBytes)) {
        page.showMessage({"IDS_FAT32", config::kProductSection, {}});
        return false;
    }
    if (!imageFitsFreeSpace(sourceBytes, freeBytes)) {
        page.showMessage({"IDS_NOTENOUGH_SPACE", config::kProductSection, {}});
        return false;
    }
    return true;
}

bool restoreSizeCheck(std::uint64_t imageFileBytes, std::uint64_t destinationBytes, const PageCallbacks& page) {
    if (restoreFits(imageFileBytes, destinationBytes)) return true;
    page.showMessage({"IDS_NOTENOUGH_SPACE", config::kProductSection, {}});
    return false;
}

std::int64_t parseDecimal(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    while (begin < text.data() + text.size() && *begin == ' ') ++begin;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

}  // namespace vesk::disks
