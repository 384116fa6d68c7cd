#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/JobPlanner.h"
#include "engine/SectorStates.h"
#include "tools/cli/CliOptions.h"

namespace vesk::cli {

// What --map means for a clone or raw image: the file that keeps the run's map as it goes, and,
// when that file already holds a map of the same source and destination (ours, or one GNU
// ddrescue wrote), the earlier run to go on from. A compressed image cannot be patched in place:
// its map stays a report.
struct RescueMap {
    std::shared_ptr<const engine::SectorStates> resumeFrom;
    std::vector<std::string> journalPaths;
    bool imageInPlace = false;  // go on writing the image at its path
    std::string problem;        // why the run is refused, before anything is written
};

RescueMap chooseRescueMap(const CliOptions& options, const engine::JobPlan& plan);

// A restore of an image whose map (IMG.map) marks sectors the source never gave: the warning to
// print, or nothing.
std::string restoreMapWarning(const engine::JobPlan& plan);

}  // namespace vesk::cli
