#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/RunShape.h"
#include "engine/TransferObserver.h"
#include "engine/SectorStates.h"
#include "platform/ImageFile.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

struct JobPlan;

// The one job record of the program. The planner fills it (applyPlan) before the worker starts,
// and nothing touches its shape, choices or handles while transferRunning is 1; retryCount and
// skipRange may be changed at any time and are read at every failed read.
struct TransferJob {
    std::unique_ptr<platform::IoHandle> sourceHandle;
    std::unique_ptr<platform::IoHandle> destinationHandle;
    // The image kind, units, passes and sizes of the run, from its plan.
    RunShape shape;
    std::atomic<std::int32_t> transferRunning{0};
    OperationKind operationKind = OperationKind::Clone;
    std::atomic<std::int32_t> retryCount{0};
    std::atomic<std::int32_t> skipRange{0};
    // The image written or restored; the removal of an unfinished image and the map use it.
    std::string imagePath;
    // Clone and restore: what the destination holds; nothing is written past it.
    std::uint64_t destinationBytes = 0;
    // The disk written (clone, restore); read back from it when the copy is verified.
    std::string destinationPath;
    // The disk read (clone, image) or the image restored.
    std::string sourcePath;
    // The user's choice (RunChoices::verify): after the copy is flushed, read it back and compare
    // it with what it was made from.
    bool verifyAfterWriting = false;
    // The last change to the disk written, once the copy is flushed and checked (the partition
    // table fitted to a smaller disk): empty when done, else why not; then the run fails.
    std::function<std::string()> finishDestination;
    // Rows logged after the start row: what the run copies of each part of the disk.
    std::vector<MessageText> startRows;
    // A clone or raw image rescues its source: a map of an earlier run of this source and
    // destination to go on from (none: from nothing), and the files that keep the run's map as
    // it goes (GNU ddrescue's mapfile).
    std::shared_ptr<const SectorStates> resumeFrom;
    std::vector<std::string> mapJournalPaths;
    // The plan the handles were opened from: a retry of the unreadable sectors opens them again.
    std::shared_ptr<const JobPlan> openedPlan;
    std::string sourceTitle;
    std::string destinationTitle;
    std::string sourceSizeText;
    std::string destinationSizeText;
    std::string sourceDetail;
    std::string destinationDetail;
};

// The new image file an image run writes, when its destination is one (tests may give a plain
// handle): it is put under its name only when the run completes.
inline platform::NewImageFile* newImageOf(const TransferJob& job) {
    return dynamic_cast<platform::NewImageFile*>(job.destinationHandle.get());
}

}  // namespace vesk::engine
