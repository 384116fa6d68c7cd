/*
 * Sets a finished job up for another run over its unread sectors, and puts its settings back
 * afterwards: aimAtUnreadable changes the retry count, resume set and verify flag, and endRetry
 * undoes them with the RetryAim it returned.
 */
#include "engine/UnreadableRetry.h"

#include <algorithm>
#include <cerrno>

#include "engine/JobPlanner.h"

namespace vesk::engine {

bool retriesUnreadable(const TransferJob& job) {
    return job.shape.operation == OperationKind::Clone ||
           (job.shape.operation == OperationKind::Image && job.shape.image == ImageKind::Raw);
}

std::optional<OpenFailure> reopenInPlace(TransferJob& job) {
    // Without the plan the handles were opened from, nothing is reopened: the failure carries
    // EINVAL and the source path.
    if (!job.openedPlan) return OpenFailure{false, EINVAL, job.sourcePath, std::nullopt, {}};
    return openPlannedHandles(*job.openedPlan, job, true);
}

RetryAim aimAtUnreadable(TransferJob& job, std::shared_ptr<const SectorStates> unread) {
    RetryAim aim;
    aim.retriesBefore = job.retryCount.load();
    aim.retriesSet = std::max(aim.retriesBefore, 1);
    job.retryCount = aim.retriesSet;
    job.resumeFrom = std::move(unread);
    aim.verifyBefore = job.verifyAfterWriting;
    job.verifyAfterWriting = false;
    return aim;
}

void endRetry(TransferJob& job, const RetryAim& aim) {
    job.resumeFrom.reset();
    job.verifyAfterWriting = aim.verifyBefore;
    std::int32_t expected = aim.retriesSet;
    // The count goes back only if it still holds what was set here; a value changed meanwhile is
    // kept.
    job.retryCount.compare_exchange_strong(expected, aim.retriesBefore);
}

}  // namespace vesk::engine
