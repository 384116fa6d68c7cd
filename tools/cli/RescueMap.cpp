/*
 * Decides how a rescue run uses its map: start afresh, resume from the sectors the map records, or
 * be refused with a problem sentence. Only clones and uncompressed image runs use a map. A resumed
 * image run writes into the existing raw image in place and also lists the image's own map as a
 * journal.
 */
#include "tools/cli/RescueMap.h"

#include "engine/ImageFacts.h"
#include "engine/TransferEngine.h"
#include "engine/UnreadRanges.h"
#include "platform/TextFile.h"

namespace vesk::cli {

RescueMap chooseRescueMap(const CliOptions& options, const engine::JobPlan& plan) {
    RescueMap chosen;
    const bool rescue = plan.operation == engine::OperationKind::Clone ||
                        (plan.operation == engine::OperationKind::Image && !options.compress);
    // Other operations, and runs with no map path, get the empty choice.
    if (!rescue || options.mapPath.empty()) return chosen;
    // From here on the map path is listed as a journal in every case, even when the file is new.
    chosen.journalPaths = {options.mapPath};
    const std::string text = platform::readSmallTextFile(options.mapPath);
    // Empty text means a new map with nothing to resume.
    if (text.empty()) return chosen;  // a new map

    const std::string& map = options.mapPath;
    std::string why;
    // The map is checked against the plan's sector size and count; when it does not fit, the
    // reason comes back in why.
    auto states = engine::SectorStates::fromMapfile(text, plan.bytesPerSector, plan.totalSectors, &why);
    if (!states) {
        chosen.problem = "the map " + map + " cannot be gone on from (" + why +
                         "); name another file, or remove it to start afresh; nothing was written";
        return chosen;
    }
    // Our maps name both sides; one that GNU ddrescue wrote is taken as the user gives it.
    const engine::MapIdentity identity = engine::SectorStates::identityOf(text);
    // An empty side in the map is not compared, so a map naming only one side is checked on that
    // side alone.
    if ((!identity.source.empty() && identity.source != plan.sourcePath) ||
        (!identity.destination.empty() && identity.destination != plan.destinationPath)) {
        chosen.problem = "the map " + map + " is of a run from " + identity.source + " to " + identity.destination +
                         ", not of this one; name another file, or remove it to start afresh; nothing was written";
        return chosen;
    }
    // A map whose sectors are all untried resumes nothing, so the run starts as if new.
    if (states->all(engine::SectorState::NonTried)) return chosen;
    if (plan.operation == engine::OperationKind::Image) {
        // The sectors the map calls copied are in the image at the path: it is written in place.
        const engine::ImageFacts facts = engine::readImageFactsAt(plan.destinationPath);
        // Resuming an image needs the raw image that the copied sectors were written into; any
        // other kind is refused.
        if (facts.kind != engine::ImageKind::Raw) {
            chosen.problem = "the map " + map + " marks sectors as copied, but " + plan.destinationPath +
                             " is no raw image to go on with; remove the map to start afresh; nothing was written";
            return chosen;
        }
        chosen.imageInPlace = true;
        chosen.journalPaths.push_back(engine::TransferEngine::damageMapPathFor(plan.destinationPath));
    }
    chosen.resumeFrom = std::make_shared<const engine::SectorStates>(std::move(*states));
    return chosen;
}

std::string restoreMapWarning(const engine::JobPlan& plan) {
    // Only a restore looks for the map beside its source image; no map, or one with no unread
    // ranges, gives no warning.
    if (plan.operation != engine::OperationKind::Restore) return {};
    const std::string mapPath = engine::TransferEngine::damageMapPathFor(plan.sourcePath);
    const std::string text = platform::readSmallTextFile(mapPath);
    if (text.empty()) return {};
    auto unread = engine::UnreadRanges::fromMapfile(text);
    if (!unread) return "the map " + mapPath + " beside the image cannot be read as a mapfile";
    if (unread->empty()) return {};
    // The warning gives the total unread bytes and the offset of the first listed range.
    return "the image's map " + mapPath + " marks " + std::to_string(unread->totalBytes()) +
           " bytes, from byte " + std::to_string(unread->ranges().front().offset) +
           " on, that the source never gave: the restore writes zeros there";
}

}  // namespace vesk::cli
