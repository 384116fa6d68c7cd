#include "engine/TransferEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "config/TextLookup.h"
#include "engine/ImageFormat.h"
#include "engine/PackedRestoreLoop.h"
#include "engine/RestoreLoop.h"
#include "engine/RunLog.h"
#include "engine/TransferLoop.h"
#include "engine/VerifyPass.h"
#include "platform/FileHandle.h"
#include "platform/TextFile.h"

namespace vesk::engine {

TransferEngine::TransferEngine(TransferJob& job, TransferObserver& observer, Checkpoint& checkpoint,
                               EngineEnvironment environment)
    : job_(job), checkpoint_(checkpoint), environment_(std::move(environment)), reporter_(job_, observer, environment_) {}

void TransferEngine::start() {
    job_.transferRunning = 1;
    reporter_.logStarted();
}

RunOutcome TransferEngine::transfer() {
    reporter_.timer(true);
    const RunShape& shape = job_.shape;
    const bool compressedRestore = shape.compressedRestore();
    const ImageKind written = shape.image == ImageKind::Compressed ? ImageKind::Compressed : ImageKind::Raw;
    // A plain image has no header: the disk's bytes start at 0.
    if (shape.operation == OperationKind::Image && shape.image != ImageKind::Plain &&
        !writeImageHeader(*job_.destinationHandle, written))
        return RunOutcome::HeaderWriteFailed;
    RunOutcome outcome = compressedRestore    ? RestoreLoop(job_, checkpoint_, reporter_, environment_).run()
                         : shape.packedRestore() ? PackedRestoreLoop(job_, checkpoint_, reporter_, environment_).run()
                                                 : TransferLoop(job_, checkpoint_, reporter_, environment_).run();
    if (outcome != RunOutcome::Completed) return outcome;
    // Completed means the data are on the destination.
    if (auto flushed = job_.destinationHandle->flush(); !flushed) {
        // The row stands at the end of what was moved.
        reporter_.logFailure("IDS_FAIL_TO_WRITE", config::kProductSection, shape.positions(), flushed.error);
        return RunOutcome::FlushFailed;
    }
    if (job_.verifyAfterWriting) verify();
    if (job_.finishDestination) {
        if (const std::string problem = job_.finishDestination(); !problem.empty()) {
            reporter_.logFailure("IDS_FAIL_TO_WRITE", config::kProductSection, shape.positions(), EIO);
            reporter_.literalMessage(problem);
            return RunOutcome::FlushFailed;
        }
    }
    return RunOutcome::Completed;
}

void TransferEngine::verify() {
    RunSummary& summary = reporter_.state().summary;
    try {
        summary.verify = VerifyPass(job_, checkpoint_, reporter_, environment_).run();
    } catch (...) {
        // Memory or a thread for the check could not be had: the copy is whole and flushed, but
        // it was not checked.
        summary.verify = VerifyResult::Stopped;
    }
}

void TransferEngine::settleUnfinished() {
    // What reached a disk stays there; an unfinished image is of no use and would look whole.
    if (platform::NewImageFile* image = newImageOf(job_)) {
        // A raw image whose map was asked for is kept under its name: the map beside it says
        // what it lacks, and a later run goes on from it.
        if (keepsUnfinishedImage()) {
            if (image->commit()) {
                writeDamageMap();
                reporter_.state().summary.unfinishedImageKept = image->path();
                job_.sourceHandle.reset();
                job_.destinationHandle.reset();
                return;
            }
        }
        if (!image->discard()) reporter_.state().summary.unfinishedImageLeft = image->writingPath();
    } else if (job_.shape.operation != OperationKind::Image && job_.destinationHandle) {
        job_.destinationHandle->flush();
    }
    job_.sourceHandle.reset();
    job_.destinationHandle.reset();
}

RunOutcome TransferEngine::commitImage() {
    platform::NewImageFile* image = newImageOf(job_);
    if (image == nullptr) return RunOutcome::Completed;
    if (auto committed = image->commit(); !committed) {
        reporter_.logFailure("IDS_FAIL_TO_WRITE", config::kProductSection, job_.shape.totalSectors, committed.error);
        return RunOutcome::ImageIncomplete;
    }
    return RunOutcome::Completed;
}

std::string TransferEngine::mapText(const std::string& source, std::time_t createdAt) const {
    const std::uint64_t bytesPerSector = std::max<std::uint64_t>(1, job_.shape.bytesPerSector);
    if (const SectorStates* states = reporter_.sectorStates())
        return states->mapfileText(bytesPerSector, {source, job_.destinationDetail}, createdAt);
    // A compressed restore's map is of the data its records hold; a packed one that records no
    // size, of what it unpacked.
    const std::uint64_t dataBytes = job_.shape.sizeUnknown ? reporter_.state().unpackedBytes : job_.shape.dataBytes;
    const std::uint64_t sectors = dataBytes / bytesPerSector + (dataBytes % bytesPerSector != 0);
    const std::uint64_t reached = reporter_.reachedBytes();
    return reporter_.damage().mapfileText(sectors, reached >= dataBytes ? sectors : reached / bytesPerSector,
                                          bytesPerSector, source, createdAt);
}

std::shared_ptr<const SectorStates> TransferEngine::unreadableToRetry() const {
    const SectorStates* states = reporter_.sectorStates();
    if (states == nullptr || states->count(SectorState::Bad) == 0) return nullptr;
    return std::make_shared<const SectorStates>(*states);
}

bool TransferEngine::keepsUnfinishedImage() const {
    const SectorStates* states = reporter_.sectorStates();
    return states != nullptr && !job_.mapJournalPaths.empty() && job_.shape.operation == OperationKind::Image &&
           !states->all(SectorState::NonTried);
}

void TransferEngine::writeDamageMap() {
    if (job_.shape.operation != OperationKind::Image || job_.imagePath.empty()) return;
    const SectorStates* states = reporter_.sectorStates();
    const bool whole = states != nullptr ? states->all(SectorState::Finished) : reporter_.damage().empty();
    if (whole) {
        // An older map beside the path would describe another image.
        if (states != nullptr) std::remove(damageMapPathFor(job_.imagePath).c_str());
        return;
    }
    if (!platform::writeTextFile(damageMapPathFor(job_.imagePath), mapText(mapSourceName(job_), environment_.now())))
        reporter_.message("IDS_MAP_FAIL");
}

RunOutcome TransferEngine::run() {
    RunOutcome outcome = RunOutcome::OutOfResources;
    try {
        outcome = transfer();
        // Only a whole, flushed image takes the image's name.
        if (outcome == RunOutcome::Completed) outcome = commitImage();
    } catch (...) {
        // Memory, or a thread, that could not be had: the loops have stopped their stages.
        outcome = RunOutcome::OutOfResources;
    }
    try {
        if (outcome == RunOutcome::Completed) {
            writeDamageMap();
            reporter_.completed();
            job_.sourceHandle.reset();
            job_.destinationHandle.reset();
        } else {
            settleUnfinished();
            reporter_.failed(outcome);
        }
        reporter_.finished(outcome);
    } catch (...) {
        // Reporting itself ran out of memory: the handles still close and the image still goes.
        job_.transferRunning = 0;
        if (outcome == RunOutcome::Completed) {
            job_.sourceHandle.reset();
            job_.destinationHandle.reset();
        } else {
            settleUnfinished();
        }
    }
    return outcome;
}

}  // namespace vesk::engine
