/*
 * Reads the damage map beside an image and turns it into the confirmation's warning. An empty text
 * gives no warning, and a map that fails to parse gives IDS_WARN_IMAGE_MAP_UNREADABLE. A map with
 * unread ranges gives IDS_WARN_IMAGE_MAP_GAPS with the total bytes, the first range's offset and
 * the map's file name.
 */
#include "disks/ImageMapWarning.h"

#include <filesystem>

#include "config/TextLookup.h"
#include "engine/TransferEngine.h"
#include "engine/UnreadRanges.h"
#include "platform/TextFile.h"

namespace vesk::disks {

std::optional<engine::MessageText> imageMapWarning(const std::string& imagePath) {
    const std::string mapPath = engine::TransferEngine::damageMapPathFor(imagePath);
    const std::string text = platform::readSmallTextFile(mapPath);
    // Empty text counts as no map, so no warning.
    if (text.empty()) return std::nullopt;
    const std::string mapName = std::filesystem::path(mapPath).filename().string();
    const std::optional<engine::UnreadRanges> unread = engine::UnreadRanges::fromMapfile(text);
    if (!unread) return engine::MessageText{"IDS_WARN_IMAGE_MAP_UNREADABLE", config::kProductSection, {}, {{"map", mapName}}};
    // The empty check must come first: front() below needs at least one range.
    if (unread->empty()) return std::nullopt;
    return engine::MessageText{"IDS_WARN_IMAGE_MAP_GAPS",
                               config::kProductSection,
                               {},
                               {{"bytes", std::to_string(unread->totalBytes())},
                                {"offset", std::to_string(unread->ranges().front().offset)},
                                {"map", mapName}}};
}

}  // namespace vesk::disks
