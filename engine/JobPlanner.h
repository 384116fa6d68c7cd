#pragma once

// The one way a choice becomes a job. The window and vesk-cli gather what the system says about
// the chosen disks and files (PlanInputs), the planner checks it and either refuses, with the
// reason, or returns the plan; applyPlan puts the plan and the user's choices into the job and
// openPlannedHandles (PlannedHandles.h) opens it. Tests plan their jobs the same way. Everything
// here is pure: the system is asked only by PlanInputs and PlannedHandles.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/DestinationUse.h"
#include "engine/ImageFacts.h"
#include "engine/PlanInputs.h"
#include "engine/ReadDomain.h"
#include "engine/TransferObserver.h"
#include "engine/RunChoices.h"
#include "engine/RunShape.h"
#include "engine/TransferJob.h"
#include "platform/DeviceIdentity.h"
#include "platform/StorageProbe.h"

namespace vesk::engine {

// Why the engine cannot move this geometry (its buffers hold units up to kMaxUnitBytes and
// sectors up to kMaxSectorBytes), or nothing when it can.
std::optional<std::string> geometryProblem(const DiskGeometry& geometry);

enum class RefusalReason {
    SourceUnusable,
    DestinationUnusable,
    ImageUnreadable,
    Geometry,
    SameStorage,
    ReadOnlyDestination,
    DestinationInUse,
    ImageOnDisk,
    DestinationTooSmall,
    ImagePathNotAFile,
    Fat32Limit,
    NotEnoughSpace,
    NotAnImage,
    DamagedImage,
};

// Why a choice cannot go on. The window shows the text of `key` with `values` filled in, or
// `literal` where no key exists; `detail` names the figures in one English line, for vesk-cli.
struct Refusal {
    RefusalReason reason;
    std::string key;
    std::string literal;
    std::string detail;
    std::vector<std::pair<std::string, std::string>> values = {};
};

struct JobPlan {
    OperationKind operation = OperationKind::Clone;
    std::string sourcePath;       // the disk read, or the image restored
    std::string destinationPath;  // the disk written, or the image created
    std::string imagePath;        // image and restore
    std::uint64_t totalSectors = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;
    // Restore: the kind of the image read. An image run's kind is the user's choice (RunChoices).
    ImageKind imageKind = ImageKind::Unknown;
    // Restore of a plain image packed by a compressor: which one; unpacked as it streams.
    streams::Packing packing = streams::Packing::None;
    // Such an image whose container records no size: the run finds it as it unpacks.
    bool imageSizeUnknown = false;
    // Image: the image's volume is FAT32, so the image may not reach 4 GiB.
    bool fat32 = false;
    std::uint64_t imageFileBytes = 0;
    std::uint64_t imageDataBytes = 0;
    // Restore of a compressed image whose records do not state its size: a cut cannot be told.
    bool imageCompletenessUnknown = false;
    std::uint64_t destinationBytes = 0;  // clone and restore: what the destination holds
    // Clone and restore: what the system did with the destination when it was planned. A disk in
    // use is planned all the same, so that the confirmation can say how it is used; it is refused
    // when it is still in use as it is opened (openPlannedHandles).
    DestinationUse destinationUse;
    // Disks read or written: what they were when planned. The disks opened must still be these.
    std::optional<platform::DeviceIdentity> sourceIdentity;
    std::optional<platform::DeviceIdentity> destinationIdentity;
    // Image: an older file at the path whose room the new image needs is emptied at the start;
    // otherwise it stays until the new image is whole.
    bool emptyOlderImageFirst = false;
    // Clone and restore onto a disk smaller than the source: the copy stops at the source's
    // partitions' end, and the partition table is fitted to the destination afterwards.
    bool stopsAtPartitionsEnd = false;
    // Clone and image of used space only: the source's bytes to read, and rows for the log that
    // say what is copied of each part of the disk. Given by the caller; the run keeps them only
    // when the user chose used space only.
    ReadDomain usedDomain;
    std::vector<MessageText> usedDomainRows;
};

struct PlanResult {
    std::optional<JobPlan> plan;
    std::optional<Refusal> refusal;
};

PlanResult planClone(const DiskChoice& source, const DiskChoice& destination);
PlanResult planImage(const DiskChoice& source, const ImageTarget& image);
// `partitionsEnd`: as DiskChoice's, of the disk in the image.
PlanResult planRestore(const platform::StorageProbe& imageProbe, const ImageFacts& image,
                       const DiskChoice& destination, std::uint64_t partitionsEnd = 0);

// A clone destination must hold the source's sectors, compared in bytes: disks of different
// sector sizes compare fairly.
bool destinationHolds(const DiskGeometry& source, std::uint64_t destinationBytes);

// Whether two probed paths reach the same bytes: one device, one file, a file and the loop device
// that serves it (also two loop devices over one file), a partition and its disk, or devices whose
// stacks meet beneath them (a loop device over a range of a disk and that disk's partitions).
bool sameStorage(const platform::StorageProbe& a, const platform::StorageProbe& b);

// The refusal of a destination disk that is mounted, holds swap or has devices stacked on it;
// nothing when the system does not use it.
std::optional<Refusal> inUseRefusal(const platform::StorageProbe& destination);

// The run's shape: the plan's geometry and sizes with the image kind the user chose.
RunShape shapeOf(const JobPlan& plan, const RunChoices& choices);

// The plan's shape, paths and the user's choices into the job: the only place they are written.
// The display texts and the bad-sector policy are the caller's.
void applyPlan(const JobPlan& plan, const RunChoices& choices, TransferJob& job);


}  // namespace vesk::engine
