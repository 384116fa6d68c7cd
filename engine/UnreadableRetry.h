#pragma once

#include <memory>
#include <optional>

#include "engine/PlannedHandles.h"
#include "engine/SectorStates.h"
#include "engine/TransferJob.h"

namespace vesk::engine {

// Whether a run of this job can be retried over its unreadable sectors: a clone, or a raw image
// (patched in place). A compressed image cannot be patched: its map is a report.
bool retriesUnreadable(const TransferJob& job);

// Opens the handles of the job, whose run is over, again from the plan they were first opened
// from, a raw image in place; each disk must still be the one planned. Nothing is left open on a
// failure.
std::optional<OpenFailure> reopenInPlace(TransferJob& job);

// Aims the job's next run at the sectors `unread` marks as not copied, with at least one retry
// (none would read nothing), and without the read-back check, which would read the whole failing
// source again. What it changed, for putting back once that run is over.
struct RetryAim {
    std::int32_t retriesBefore = 0;
    std::int32_t retriesSet = 0;
    bool verifyBefore = false;
};
RetryAim aimAtUnreadable(TransferJob& job, std::shared_ptr<const SectorStates> unread);
// The job reads everything again and the settings keep their retry count, unless the user
// changed it meanwhile.
void endRetry(TransferJob& job, const RetryAim& aim);

}  // namespace vesk::engine
