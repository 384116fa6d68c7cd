#pragma once

#include <cstdint>
#include <string>

#include "disks/DiskList.h"
#include "disks/PageCallbacks.h"
#include "engine/ImageFacts.h"
#include "engine/TransferJob.h"

namespace vesk::disks {

// The proceed handlers of the three pages: the job's display texts, the plan and its checks
// (a refusal shows its message), the confirmation with the warnings of the destination's use, the
// job's geometry and counts, the opening of both handles through the raw-disk root, and the
// switch to the process page. Before the plan and again after the confirmation, the chosen disks
// are read again from the page's disk facts: a disk that is not the one the list showed shows
// IDS_DISK_CHANGED and asks the page to read its list again. Each returns true when it asked for
// the process page; otherwise the page stays and nothing is left open.

bool prepareCloneJob(engine::TransferJob& job, const DiskList& list, const std::string& sourceLabel,
                     const std::string& destinationLabel, const PageCallbacks& page);

// `freeBytes` is what the location choice measured; the image path is already in the job. The
// confirmation's choices decide whether the image is compressed.
bool prepareImageJob(engine::TransferJob& job, const DiskList& list, const std::string& sourceLabel,
                     std::uint64_t freeBytes, const PageCallbacks& page);

// `imagePath` is the restore page's choice of file and `facts` what its records say (the walk
// over a large image takes a while, so the page reads them when the file is chosen).
bool prepareRestoreJob(engine::TransferJob& job, const DiskList& list, const std::string& destinationLabel,
                       const std::string& imagePath, const engine::ImageFacts& facts, const PageCallbacks& page);

// The disk a record names, as the planner takes it: its device under the raw-disk root, what the
// system says of it, and the record's geometry.
engine::DiskChoice diskChoiceOf(const DiskRecord& disk);

}  // namespace vesk::disks
