/*
 * Turns a storage probe of a destination disk into the mounts, swap areas and holders that use it,
 * and then into warnings and text. destinationUse copies the three lists and picks out the mount
 * points that are the system's root, /boot or /boot/efi. The other functions only format a
 * DestinationUse, so they can be called in any order on the same value.
 */
#include "engine/DestinationUse.h"

#include <algorithm>

namespace vesk::engine {
namespace {

// Compared as whole strings, so a mount at /boot/efi2 or /home is not a system mount.
constexpr const char* kSystemMountPoints[] = {"/", "/boot", "/boot/efi"};

std::string joined(const std::vector<std::string>& items, const char* prefix = "") {
    std::string text;
    // Items are separated by ", " and each gets the prefix; an empty list gives an empty string.
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + std::string(prefix) + item;
    return text;
}

}  // namespace

DestinationUse destinationUse(const platform::StorageProbe& destination) {
    DestinationUse use;
    use.mountPoints = destination.mountPoints;
    use.swapAreas = destination.swapAreas;
    use.holders = destination.holders;
    for (const auto& point : destination.mountPoints)
        if (std::find(std::begin(kSystemMountPoints), std::end(kSystemMountPoints), point) !=
            std::end(kSystemMountPoints))
            use.systemMounts.push_back(point);
    return use;
}

std::vector<MessageText> destinationWarnings(const DestinationUse& use) {
    std::vector<MessageText> warnings;
    if (use.runningSystem()) {
        // The system warning names the system mounts together with every swap area. For a value
        // made by destinationUse, those mounts are also in mountPoints and appear again in the
        // mount warning.
        std::vector<std::string> parts = use.systemMounts;
        parts.insert(parts.end(), use.swapAreas.begin(), use.swapAreas.end());
        warnings.push_back({"IDS_WARN_SYSTEM", config::kProductSection, {}, {{"system", joined(parts)}}});
    }
    if (!use.mountPoints.empty())
        warnings.push_back({"IDS_WARN_MOUNTED", config::kProductSection, {}, {{"mounts", joined(use.mountPoints)}}});
    if (!use.holders.empty())
        warnings.push_back({"IDS_WARN_HOLDERS", config::kProductSection, {}, {{"holders", joined(use.holders)}}});
    return warnings;
}

std::string describeUse(const DestinationUse& use) {
    std::string text = joined(use.mountPoints, "mounted at ");
    // Empty parts are skipped, so a disk held only by dm-0 gives "held by dm-0" with no leading
    // comma.
    for (const std::string& part : {joined(use.swapAreas, "swap on "), joined(use.holders, "held by ")})
        if (!part.empty()) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string listUse(const DestinationUse& use) {
    std::vector<std::string> all = use.mountPoints;
    all.insert(all.end(), use.swapAreas.begin(), use.swapAreas.end());
    all.insert(all.end(), use.holders.begin(), use.holders.end());
    return joined(all);
}

}  // namespace vesk::engine
