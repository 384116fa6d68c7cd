#pragma once

#include <optional>
#include <string>

#include "engine/JobPlanner.h"
#include "engine/TransferJob.h"

namespace vesk::engine {

// Opens what the plan names into the job's handles, in the order the pages open them: a disk
// source, then the destination; for a restore the image, then the disk. Disks for writing and
// the new image are this process's alone while the job holds them. A destination disk is probed
// again first: one that is in use by then is refused before anything is opened, whatever the
// confirmation said, and the kernel's exclusive open keeps out a mount that comes after it.
// Each disk opened is compared, through its descriptor, with the identity it had when planned,
// before anything is written: a disk swapped meanwhile under the same name is not touched.
struct OpenFailure {
    bool destination = false;  // false: the source failed
    int error = 0;
    std::string path;
    std::optional<Refusal> refusal;  // the destination was in use; nothing was opened
    std::string changed;  // the disk opened is not the one planned: what differs
};
// `imageInPlace`: an image run goes on writing the image that stands at its path (a rescue
// resumed from its map) instead of making a new one.
std::optional<OpenFailure> openPlannedHandles(const JobPlan& plan, TransferJob& job, bool imageInPlace = false);

}  // namespace vesk::engine
