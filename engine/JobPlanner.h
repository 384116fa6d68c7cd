#pragma once

// The one way a choice becomes a job. The window and vesk-cli gather what the system says about
// the chosen disks and files, the planner checks it and either refuses, with the reason, or
// returns the plan; applyPlan puts the plan into the job and openPlannedHandles opens it. Tests
// plan their jobs the same way.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/DestinationUse.h"
#include "engine/ImageFacts.h"
#include "engine/TransferJob.h"
#include "platform/DeviceIdentity.h"
#include "platform/StorageProbe.h"

namespace vesk::engine {

// A disk as a transfer sees it. A partial last sector is not part of it; the planner counts one
// of a file standing in for a disk as a whole sector, padded with zeros.
struct DiskGeometry {
    std::uint64_t sizeBytes = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;

    std::uint64_t totalSectors() const { return bytesPerSector == 0 ? 0 : sizeBytes / bytesPerSector; }
    std::uint64_t dataBytes() const { return totalSectors() * bytesPerSector; }
};

// Why the engine cannot move this geometry (its buffers hold units up to kMaxUnitBytes and
// sectors up to kMaxSectorBytes), or nothing when it can.
std::optional<std::string> geometryProblem(const DiskGeometry& geometry);

// One chosen disk: what the system says of its path, and the geometry the transfer uses (a
// device's own; for a file standing in for a disk, the one the user gave).
struct DiskChoice {
    platform::StorageProbe probe;
    DiskGeometry geometry;
    // What makes it this disk, taken with the probe: the disk opened later must still be it.
    std::optional<platform::DeviceIdentity> identity;
    // As a source: where a copy onto a smaller disk may stop, past its last partition (and a GPT's
    // backup table), as disks/ reads it from its table; 0 when it has none it can vouch for.
    std::uint64_t partitionsEnd = 0;
};

// A disk or file standing in for one at `path`: probed, and its identity taken, now; a block
// device's own geometry (a file's is the caller's to give).
DiskChoice chooseDisk(const std::string& path);

// Where a new image goes.
struct ImageTarget {
    platform::StorageProbe probe;  // of the image path: missing, or the older file there
    std::uint64_t freeBytes = 0;   // total free bytes of its volume, measured when it was chosen
    bool fat32 = false;            // the volume cannot hold a file of 4 GiB
};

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
    bool compressImage = false;
    bool imageIsCompressed = false;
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
};

struct PlanResult {
    std::optional<JobPlan> plan;
    std::optional<Refusal> refusal;
};

PlanResult planClone(const DiskChoice& source, const DiskChoice& destination);
PlanResult planImage(const DiskChoice& source, const ImageTarget& image, bool compress);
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

// The plan's operation, geometry, counts and paths into the job. The display texts and the bad-
// sector policy are the caller's.
void applyPlan(const JobPlan& plan, TransferJob& job);

// Opens what the plan names into the job's handles, in the order the pages open them: a disk
// source, then the destination; for a restore the image, then the disk. Disks for writing and
// the new image are this process's alone while the job holds them. A destination disk is probed
// again first: one that is in use by then is refused before anything is opened, whatever the
// confirmation said, and the kernel's exclusive open keeps out a mount that comes after it.
// Each disk opened is compared, through its descriptor, with the identity it had when planned,
// before anything is written: a disk swapped meanwhile under the same name is not touched.
struct OpenFailure {
    bool destination = false;  // false: the source failed
    int error = 0;
    std::string path;
    std::optional<Refusal> refusal;  // the destination was in use; nothing was opened
    std::string changed;  // the disk opened is not the one planned: what differs
};
std::optional<OpenFailure> openPlannedHandles(const JobPlan& plan, TransferJob& job);

}  // namespace vesk::engine
