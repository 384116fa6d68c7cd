#pragma once

#include <optional>
#include <string>

#include "engine/JobPlanner.h"

namespace vesk::cli {

// Why the run's log or map may not be written at `path`, or nothing when it may: never onto what
// the run reads or writes (the source, the destination, the image or the map beside it), never
// into a device, a folder or through a symbolic link, never onto a file system of the destination
// disk, and the log and the map not into one file. Asked before anything is opened for writing.
std::optional<std::string> outputPathProblem(const char* what, const std::string& path, const engine::JobPlan& plan,
                                             const platform::StorageProbe& destination);

}  // namespace vesk::cli
