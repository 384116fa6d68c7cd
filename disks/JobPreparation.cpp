#include "disks/JobPreparation.h"

#include <cerrno>
#include <initializer_list>
#include <optional>

#include "disks/ImageMapWarning.h"
#include "disks/PartitionFit.h"
#include "disks/UsedSpace.h"
#include "engine/ImageFacts.h"
#include "engine/JobPlanner.h"
#include "engine/PlannedHandles.h"
#include "platform/DeviceAccess.h"
#include "platform/RawDisk.h"
#include "platform/SystemText.h"

namespace vesk::disks {
namespace {

using engine::OperationKind;
using engine::TransferJob;

void showRefusal(const PageCallbacks& page, const engine::Refusal& refusal) {
    page.showMessage({refusal.key, config::kProductSection, refusal.literal, refusal.values});
}

void showDiskChanged(const DiskRecord& disk, const PageCallbacks& page) {
    page.showMessage({"IDS_DISK_CHANGED", config::kProductSection, {}, {{"drive", disk.drive}, {"model", disk.model}}});
    page.refreshDisks();
}

// Whether a chosen disk is no longer the one the list showed (a stick was swapped, or names moved
// after a hot-plug): then the user is told, the page reads its list again, and nothing is opened.
bool anyDiskChanged(std::initializer_list<const DiskRecord*> chosen, const PageCallbacks& page) {
    if (page.diskFacts == nullptr) return false;
    for (const DiskRecord* disk : chosen) {
        if (disk == nullptr) continue;
        const std::optional<DiskFact> now = page.diskFacts->disk(disk->deviceName);
        if (now && *now == disk->fact) continue;
        showDiskChanged(*disk, page);
        return true;
    }
    return false;
}

// What failed to open, in the page's language, with the system's reason after it.
void showOpenFailure(const PageCallbacks& page, OperationKind operation, const engine::OpenFailure& failure) {
    const char* key = "IDS_OPEN_FAIL";
    if (operation == OperationKind::Image && failure.destination) key = "IDS_IMAGE_CREATE_FAIL";
    if (operation == OperationKind::Restore && !failure.destination) key = "IDS_IMAGE_OPEN_FAIL";
    // A refusal is the system's answer about this user, not a fault of the disk.
    const std::string reason = platform::accessRefused(failure.error, failure.path) ? page.texts.get("IDS_ACCESS_REFUSED")
                                                                      : platform::describeError(failure.error);
    page.showMessage({{}, config::kProductSection, page.texts.get(key) + "\n\n" + reason, {}});
}

// After the checks: the confirmation, the disks looked at again, the job, the opens and the
// process page. The records are the preparation's own copies: the page may rebuild its list
// while the confirmation is open.
bool confirmAndOpen(TransferJob& job, engine::PlanResult planned, const DiskRecord* source,
                    const DiskRecord* destination, const PageCallbacks& page, const PartitionFit& sourceFit = {}) {
    if (planned.refusal) {
        showRefusal(page, *planned.refusal);
        return false;
    }
    engine::JobPlan& plan = *planned.plan;
    job.finishDestination = nullptr;
    if (plan.stopsAtPartitionsEnd)
        job.finishDestination = [sourceFit, path = plan.destinationPath] { return fitTableToDestination(sourceFit, path); };
    std::vector<engine::MessageText> warnings = engine::destinationWarnings(plan.destinationUse);
    if (plan.imageCompletenessUnknown) warnings.push_back({"IDS_WARN_IMAGE_UNCHECKED", config::kProductSection, {}});
    if (plan.operation == OperationKind::Restore)
        if (std::optional<engine::MessageText> gaps = imageMapWarning(plan.sourcePath)) warnings.push_back(std::move(*gaps));
    const std::optional<engine::RunChoices> choices = page.confirm(warnings);
    if (!choices) return false;
    // The confirmation may have stood open while disks came and went.
    if (anyDiskChanged({source, destination}, page)) return false;
    // The file systems are asked only now: reading their bitmaps takes a moment.
    if (choices->usedOnly && plan.operation != OperationKind::Restore) planUsedSpace(plan, plan.sourcePath);
    engine::applyPlan(plan, *choices, job);
    if (auto failure = engine::openPlannedHandles(plan, job)) {
        const DiskRecord* opened = failure->destination ? destination : source;
        if (!failure->changed.empty() && opened != nullptr)
            showDiskChanged(*opened, page);
        else if (failure->refusal)
            showRefusal(page, *failure->refusal);
        else
            showOpenFailure(page, plan.operation, *failure);
        return false;
    }
    job.openedPlan = std::make_shared<const engine::JobPlan>(plan);
    if (!page.navigate(kShowProcessPage)) {
        // Nothing will run the job: its disks are not kept from other programs.
        job.sourceHandle.reset();
        job.destinationHandle.reset();
        return false;
    }
    return true;
}

}  // namespace

engine::DiskChoice diskChoiceOf(const DiskRecord& disk) {
    auto path = platform::rawDiskPath(platform::diskNtName(disk.deviceName));
    engine::DiskChoice choice = engine::chooseDisk(path.value_or(std::string()));
    if (!path) choice.probe.error = EINVAL;
    choice.geometry = disk.geometry;
    return choice;
}

bool prepareCloneJob(TransferJob& job, const DiskList& list, const std::string& sourceLabel,
                     const std::string& destinationLabel, const PageCallbacks& page) {
    job.sourceTitle = sourceLabel;
    job.destinationTitle = destinationLabel;
    const DiskRecord* listedSource = list.find(sourceLabel);
    const DiskRecord* listedDestination = list.find(destinationLabel);
    if (listedSource == nullptr || listedDestination == nullptr) return false;
    const DiskRecord source = *listedSource, destination = *listedDestination;
    job.sourceSizeText = source.sizeText;
    job.sourceDetail = modelWithDevice(source);
    job.destinationDetail = modelWithDevice(destination);
    job.destinationSizeText = destination.sizeText;
    if (anyDiskChanged({&source, &destination}, page)) return false;
    engine::DiskChoice sourceChoice = diskChoiceOf(source);
    // Only a smaller destination needs the source's table.
    const PartitionFit fit = engine::destinationHolds(source.geometry, destination.geometry.sizeBytes)
                                 ? PartitionFit{}
                                 : partitionFitOfDisk(sourceChoice.probe.path);
    sourceChoice.partitionsEnd = fit.neededBytes;
    return confirmAndOpen(job, engine::planClone(sourceChoice, diskChoiceOf(destination)), &source, &destination, page,
                          fit);
}

bool prepareImageJob(TransferJob& job, const DiskList& list, const std::string& sourceLabel, std::uint64_t freeBytes,
                     const PageCallbacks& page) {
    job.sourceTitle = sourceLabel;
    const DiskRecord* listedSource = list.find(sourceLabel);
    if (listedSource == nullptr) return false;
    const DiskRecord source = *listedSource;
    job.sourceSizeText = source.sizeText;
    job.sourceDetail = modelWithDevice(source);
    // The place as vesk-cli takes it, with the free space the page showed.
    std::optional<engine::ImageTarget> target = engine::chooseImageTarget(job.imagePath);
    if (!target) {
        target.emplace();
        target->probe = platform::probeStorage(job.imagePath);
    }
    target->freeBytes = freeBytes;
    if (anyDiskChanged({&source}, page)) return false;
    return confirmAndOpen(job, engine::planImage(diskChoiceOf(source), *target), &source, nullptr, page);
}

bool prepareRestoreJob(TransferJob& job, const DiskList& list, const std::string& destinationLabel,
                       const std::string& imagePath, const engine::ImageFacts& facts, const PageCallbacks& page) {
    job.destinationTitle = destinationLabel;
    const DiskRecord* listedDestination = list.find(destinationLabel);
    if (listedDestination == nullptr) return false;
    const DiskRecord destination = *listedDestination;
    job.destinationSizeText = destination.sizeText;
    job.destinationDetail = modelWithDevice(destination);
    if (anyDiskChanged({&destination}, page)) return false;
    // Only a smaller destination needs the table in the image.
    const PartitionFit fit =
        facts.dataBytes > destination.geometry.sizeBytes ? partitionFitOfImage(imagePath) : PartitionFit{};
    return confirmAndOpen(job,
                          engine::planRestore(platform::probeStorage(imagePath), facts, diskChoiceOf(destination),
                                              fit.neededBytes),
                          nullptr, &destination, page, fit);
}

}  // namespace vesk::disks
