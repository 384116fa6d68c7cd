#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ImageFile.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

enum class OperationKind : std::int32_t {
    Clone = 11118,
    Image = 1119,
    Restore = 111210,
};

// The one job record of the program. The planner fills it (applyPlan) before the worker starts,
// and nothing touches geometry, counts or handles while transferRunning is 1; retryCount and
// skipRange may be changed at any time and are read at every failed read.
struct TransferJob {
    std::unique_ptr<platform::IoHandle> sourceHandle;
    std::unique_ptr<platform::IoHandle> destinationHandle;
    // Unit size of the main pass; the tail pass sets it to bytesPerSector and leaves it so.
    std::uint64_t chunkBytes = 0;
    // Sectors after the last whole unit; equal to totalSectors after a completed run.
    std::uint64_t tailSectors = 0;
    // Whole units of the main pass; the image file's size for a compressed restore.
    std::uint64_t chunkCount = 0;
    std::uint64_t totalSectors = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;
    std::int32_t compressImage = 0;
    std::int32_t imageIsCompressed = 0;
    std::atomic<std::int32_t> transferRunning{0};
    OperationKind operationKind = OperationKind::Clone;
    std::atomic<std::int32_t> retryCount{0};
    std::atomic<std::int32_t> skipRange{0};
    // The image written or restored; the FAT32 guard and the removal of an unfinished image use it.
    std::string imagePath;
    // Restore: the bytes the image holds for the disk (a raw image's length less its header).
    std::uint64_t imageDataBytes = 0;
    // Clone and restore: what the destination holds; nothing is written past it.
    std::uint64_t destinationBytes = 0;
    // The disk written (clone, restore); read back from it when the copy is verified.
    std::string destinationPath;
    // After the copy is flushed, read it back and compare it with what it was made from.
    bool verifyAfterWriting = false;
    // The last change to the disk written, once the copy is flushed and checked (the partition
    // table fitted to a smaller disk): empty when done, else why not; then the run fails.
    std::function<std::string()> finishDestination;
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
