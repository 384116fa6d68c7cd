#include "disks/JobPreparation.h"

#include "disks/SelectionChecks.h"
#include "engine/ChunkRecord.h"
#include "engine/Limits.h"
#include "platform/ImageFile.h"
#include "platform/RawDisk.h"

namespace vesk::disks {
namespace {

using engine::TransferJob;

void showFixed(const PageCallbacks& page, const char* text) { page.showMessage({{}, {}, text}); }

// The record's geometry into the job; false (with a message) when the buffers cannot hold it.
bool takeGeometry(TransferJob& job, const DiskRecord& disk, const PageCallbacks& page) {
    job.bytesPerSector = static_cast<std::uint64_t>(parseDecimal(disk.bytesPerSector));
    job.sectorsPerTrack = static_cast<std::uint64_t>(parseDecimal(disk.sectorsPerTrack));
    if (auto problem = engine::geometryProblem(job.bytesPerSector, job.sectorsPerTrack)) {
        page.showMessage({{}, {}, "This disk cannot be transferred: " + *problem + "."});
        return false;
    }
    return true;
}

bool openDisk(std::unique_ptr<platform::IoHandle>& handle, const DiskRecord& disk, std::uint32_t access,
              const PageCallbacks& page) {
    handle = platform::openRawDisk(platform::diskNtName(disk.deviceName), access);
    if (handle) return true;
    showFixed(page, "Getting the handle value fails");
    return false;
}

}  // namespace

bool prepareCloneJob(TransferJob& job, const DiskList& list, const std::string& sourceLabel,
                     const std::string& destinationLabel, const PageCallbacks& page) {
    job.sourceTitle = sourceLabel;
    job.destinationTitle = destinationLabel;
    const DiskRecord* source = list.find(sourceLabel);
    const DiskRecord* destination = list.find(destinationLabel);
    if (source == nullptr || destination == nullptr) return false;
    job.totalSectors = static_cast<std::uint64_t>(parseDecimal(source->totalSectors));
    if (!takeGeometry(job, *source, page)) return false;
    job.sourceSizeText = source->sizeText;
    job.sourceDetail = source->model;
    job.destinationDetail = destination->model;
    job.destinationSizeText = destination->sizeText;
    if (!page.confirm()) return false;
    engine::computeUnitCounts(job);
    if (!openDisk(job.sourceHandle, *source, platform::kGenericRead, page)) return false;
    if (!openDisk(job.destinationHandle, *destination, platform::kGenericWrite, page)) return false;
    page.navigate(kShowProcessPage);
    return true;
}

bool prepareImageJob(TransferJob& job, const DiskList& list, const std::string& sourceLabel, std::uint64_t freeBytes,
                     const PageCallbacks& page) {
    job.sourceTitle = sourceLabel;
    const DiskRecord* source = list.find(sourceLabel);
    if (source == nullptr) return false;
    job.totalSectors = static_cast<std::uint64_t>(parseDecimal(source->totalSectors));
    if (!takeGeometry(job, *source, page)) return false;
    job.sourceSizeText = source->sizeText;
    job.sourceDetail = source->model;
    auto sourceBytes = static_cast<std::uint64_t>(parseDecimal(source->sizeBytes));
    if (!imageProceedChecks(sourceBytes, freeBytes, job.imagePath, page)) return false;
    if (!page.confirm()) return false;
    engine::computeUnitCounts(job);
    if (!openDisk(job.sourceHandle, *source, platform::kGenericRead, page)) return false;
    // The save dialog asked before overwriting; the file starts empty.
    job.destinationHandle = platform::createImageFile(job.imagePath);
    if (!job.destinationHandle) {
        showFixed(page, "Failed to get the handle for Creating Image File.");
        return false;
    }
    page.navigate(kShowProcessPage);
    return true;
}

bool prepareRestoreJob(TransferJob& job, const DiskList& list, const std::string& destinationLabel,
                       const std::string& imagePath, std::uint64_t imageFileBytes, const PageCallbacks& page) {
    job.destinationTitle = destinationLabel;
    const DiskRecord* destination = list.find(destinationLabel);
    if (destination == nullptr) return false;
    if (!takeGeometry(job, *destination, page)) return false;
    job.destinationSizeText = destination->sizeText;
    job.destinationDetail = destination->model;
    auto destinationBytes = static_cast<std::uint64_t>(parseDecimal(destination->sizeBytes));
    if (!restoreSizeCheck(imageFileBytes, destinationBytes, page)) return false;
    if (!page.confirm()) return false;
    job.sourceHandle = platform::openImageFile(imagePath);
    if (!job.sourceHandle) {
        showFixed(page, "Failed to get the handle for Image File.");
        return false;
    }
    if (!openDisk(job.destinationHandle, *destination, platform::kGenericRead | platform::kGenericWrite, page))
        return false;
    std::byte header[engine::kImageHeaderBytes] = {};
    if (job.sourceHandle->readAt(0, header)) engine::applyImageHeaderWord(job, engine::loadLittleEndian32(header));
    engine::computeRestoreCounts(job, imageFileBytes);
    page.navigate(kShowProcessPage);
    return true;
}

}  // namespace vesk::disks
