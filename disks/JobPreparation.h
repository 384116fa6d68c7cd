#pragma once

#include <cstdint>
#include <string>

#include "disks/DiskList.h"
#include "disks/PageCallbacks.h"
#include "engine/TransferJob.h"

namespace vesk::disks {

// The proceed handlers of the three pages once their own checks have passed: confirmation,
// the job's texts, geometry and counts, the opening of both handles, and the switch to the
// process page. Each returns true when it asked for the process page. A failed open shows its
// fixed message and leaves the page where it is.

bool prepareCloneJob(engine::TransferJob& job, const DiskList& list, const std::string& sourceLabel,
                     const std::string& destinationLabel, const PageCallbacks& page);

// `freeBytes` is what the location choice measured; the image path is already in the job.
bool prepareImageJob(engine::TransferJob& job, const DiskList& list, const std::string& sourceLabel,
                     std::uint64_t freeBytes, const PageCallbacks& page);

// `imagePath` and `imageFileBytes` come from the restore page's choice of file.
bool prepareRestoreJob(engine::TransferJob& job, const DiskList& list, const std::string& destinationLabel,
                       const std::string& imagePath, std::uint64_t imageFileBytes, const PageCallbacks& page);

}  // namespace vesk::disks
