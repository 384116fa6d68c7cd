#pragma once

#include <optional>
#include <string>

#include "disks/PartitionFit.h"
#include "engine/JobPlanner.h"
#include "tools/cli/CliOptions.h"

namespace vesk::cli {

// vesk-cli's choice as the planner sees it: what the system says of each path, the geometry of a
// file standing in for a disk from the options (512 x 63 when they give none), the image's
// records read before anything is opened for writing.
struct CliPlan {
    std::optional<engine::JobPlan> plan;
    std::string problem;                   // why not, in one line, when there is no plan
    platform::StorageProbe destination;    // the disk or image about to be written
    // Clone and restore onto a smaller disk: the source's table, fitted to the destination after the copy.
    disks::PartitionFit sourceFit;
    // Convert: what the image read holds.
    engine::ImageFacts convertFacts;
};

CliPlan planJob(const CliOptions& options);

}  // namespace vesk::cli
