#include "engine/JobPlanner.h"

#include <algorithm>
#include <cerrno>

#include "engine/Limits.h"
#include "platform/SystemText.h"

namespace vesk::engine {
namespace {

using platform::StorageProbe;

PlanResult refuse(RefusalReason reason, std::string key, std::string literal, std::string detail) {
    return {std::nullopt, Refusal{reason, std::move(key), std::move(literal), std::move(detail)}};
}

std::string describe(const StorageProbe& probe) {
    return probe.error != 0 ? platform::describeError(probe.error) : "not a disk or a file";
}

bool isDiskLike(const StorageProbe& probe) {
    return probe.error == 0 && (probe.kind == StorageProbe::Kind::BlockDevice ||
                                probe.kind == StorageProbe::Kind::RegularFile);
}

// A disk that cannot be used at all, or whose geometry the engine cannot move.
std::optional<PlanResult> unusable(const DiskChoice& disk, const char* role, RefusalReason reason) {
    const std::string& path = disk.probe.path;
    if (!isDiskLike(disk.probe))
        return refuse(reason, "IDS_OPEN_FAIL", "Getting the handle value fails",
                      std::string("cannot use the ") + role + " " + path + ": " + describe(disk.probe));
    if (auto problem = geometryProblem(disk.geometry))
        return refuse(RefusalReason::Geometry, {}, "This disk cannot be transferred: " + *problem + ".",
                      std::string("cannot use the ") + role + " " + path + ": " + *problem);
    return std::nullopt;
}

// A disk about to be overwritten must not be read-only. How the system uses it goes into the
// plan as warnings; it is refused when it is still used at the open.
std::optional<PlanResult> notWritable(const StorageProbe& destination) {
    if (destination.readOnly)
        return refuse(RefusalReason::ReadOnlyDestination, "IDS_DEST_READONLY", {},
                      "the destination " + destination.path + " is read-only");
    return std::nullopt;
}

bool storedOnDevice(const StorageProbe& file, const StorageProbe& disk) {
    return disk.kind == StorageProbe::Kind::BlockDevice && disk.deviceNumber != 0 &&
           std::find(file.storedOn.begin(), file.storedOn.end(), disk.deviceNumber) != file.storedOn.end();
}

std::uint64_t divideRoundingUp(std::uint64_t value, std::uint64_t by) { return value / by + (value % by != 0); }

// A file standing in for a disk may end inside its last sector: that sector is copied padded with
// zeros (as a raw image's is restored), never left out. A device never ends inside a sector.
std::uint64_t sourceSectors(const DiskChoice& disk) {
    if (disk.probe.kind != StorageProbe::Kind::RegularFile) return disk.geometry.totalSectors();
    return divideRoundingUp(disk.geometry.sizeBytes, disk.geometry.bytesPerSector);
}

std::uint64_t sourceBytes(const DiskChoice& disk) { return sourceSectors(disk) * disk.geometry.bytesPerSector; }

// Where a copy onto a destination of `room` bytes, smaller than the source's `sourceBytes`, stops:
// the partitions' end in whole sectors, when the destination holds it; 0 when it cannot.
std::uint64_t smallerDiskEnd(std::uint64_t partitionsEnd, std::uint64_t sourceBytes, std::uint64_t room,
                             std::uint64_t bytesPerSector) {
    if (partitionsEnd == 0 || sourceBytes <= room || bytesPerSector == 0) return 0;
    const std::uint64_t end = divideRoundingUp(partitionsEnd, bytesPerSector) * bytesPerSector;
    return end <= room && end < sourceBytes ? end : 0;
}

JobPlan diskPlan(OperationKind operation, const DiskChoice& disk) {
    JobPlan plan;
    plan.operation = operation;
    plan.totalSectors = sourceSectors(disk);
    plan.bytesPerSector = disk.geometry.bytesPerSector;
    plan.sectorsPerTrack = disk.geometry.sectorsPerTrack;
    return plan;
}

}  // namespace

std::optional<std::string> geometryProblem(const DiskGeometry& geometry) {
    const std::uint64_t bytesPerSector = geometry.bytesPerSector, sectorsPerTrack = geometry.sectorsPerTrack;
    if (bytesPerSector == 0) return "the disk reports 0 bytes per sector";
    if (sectorsPerTrack == 0) return "the disk reports 0 sectors per track";
    if (bytesPerSector > kMaxSectorBytes)
        return "sectors of " + std::to_string(bytesPerSector) + " bytes are larger than " +
               std::to_string(kMaxSectorBytes) + " bytes";
    if (sectorsPerTrack > kMaxUnitBytes / bytesPerSector)
        return "a track of " + std::to_string(sectorsPerTrack) + " sectors of " + std::to_string(bytesPerSector) +
               " bytes is larger than " + std::to_string(kMaxUnitBytes) + " bytes";
    return std::nullopt;
}

bool destinationHolds(const DiskGeometry& source, std::uint64_t destinationBytes) {
    return source.dataBytes() <= destinationBytes;
}

bool sameStorage(const StorageProbe& a, const StorageProbe& b) {
    if (a.kind == StorageProbe::Kind::BlockDevice && b.kind == StorageProbe::Kind::BlockDevice &&
        a.deviceNumber == b.deviceNumber)
        return true;
    if (a.identity.known() && a.identity == b.identity) return true;
    if (a.loopBacking && b.identity.known() && *a.loopBacking == b.identity) return true;
    if (b.loopBacking && a.identity.known() && *b.loopBacking == a.identity) return true;
    if (a.loopBacking && b.loopBacking && *a.loopBacking == *b.loopBacking) return true;
    // A partition and its disk, a loop device over a range of a disk: any byte in common. Two
    // partitions of one disk share none, and a copy of one onto the other is allowed.
    return platform::spansOverlap(a.spans, b.spans);
}

PlanResult planClone(const DiskChoice& source, const DiskChoice& destination) {
    if (auto refused = unusable(source, "source", RefusalReason::SourceUnusable)) return *refused;
    if (!isDiskLike(destination.probe))
        return refuse(RefusalReason::DestinationUnusable, "IDS_OPEN_FAIL", "Getting the handle value fails",
                      "cannot use the destination " + destination.probe.path + ": " + describe(destination.probe));
    if (sameStorage(source.probe, destination.probe))
        return refuse(RefusalReason::SameStorage, "IDS_SAME_DISK", {},
                      "the source and the destination are the same disk: " + source.probe.path + " and " +
                          destination.probe.path);
    if (auto refused = notWritable(destination.probe)) return *refused;
    const std::uint64_t room = destination.geometry.sizeBytes;
    const std::uint64_t cut = smallerDiskEnd(source.partitionsEnd, sourceBytes(source), room, source.geometry.bytesPerSector);
    if (sourceBytes(source) > room && cut == 0)
        return refuse(RefusalReason::DestinationTooSmall, "IDS_NOTENOUGH_SPACE", {},
                      "no space: the destination holds " + std::to_string(room) + " bytes, the source " +
                          std::to_string(sourceBytes(source)));
    JobPlan plan = diskPlan(OperationKind::Clone, source);
    if (cut != 0) {
        plan.totalSectors = cut / source.geometry.bytesPerSector;
        plan.stopsAtPartitionsEnd = true;
    }
    plan.sourcePath = source.probe.path;
    plan.destinationPath = destination.probe.path;
    plan.destinationBytes = room;
    plan.destinationUse = destinationUse(destination.probe);
    plan.sourceIdentity = source.identity;
    plan.destinationIdentity = destination.identity;
    return {plan, std::nullopt};
}

PlanResult planImage(const DiskChoice& source, const ImageTarget& image) {
    if (auto refused = unusable(source, "source", RefusalReason::SourceUnusable)) return *refused;
    const StorageProbe& target = image.probe;
    const bool olderFile = target.kind == StorageProbe::Kind::RegularFile;
    if (target.exists() && !olderFile)
        return refuse(RefusalReason::ImagePathNotAFile, "IDS_IMAGE_CREATE_FAIL", "Failed to get the handle for Creating Image File.",
                      "the image must be a regular file: " + target.path);
    if (olderFile && sameStorage(source.probe, target))
        return refuse(RefusalReason::SameStorage, "IDS_SAME_DISK", {},
                      "the source and the image are the same file: " + source.probe.path + " and " + target.path);
    // The image would grow inside the disk it copies, over sectors not yet read.
    if (storedOnDevice(target, source.probe))
        return refuse(RefusalReason::ImageOnDisk, "IDS_IMAGE_ON_SOURCE", {},
                      "the image " + target.path + " would be written onto the source " + source.probe.path);
    const std::uint64_t imageData = sourceBytes(source);
    if (image.fat32 && imageData >= kFat32FileLimit)
        return refuse(RefusalReason::Fat32Limit, "IDS_FAT32", {},
                      "the image's FAT32 volume cannot hold a file of 4 GiB or more");
    // An older file at the path gives its space when the volume cannot hold both.
    const std::uint64_t room = image.freeBytes + (olderFile ? target.allocatedBytes : 0);
    if (imageData >= room)
        return refuse(RefusalReason::NotEnoughSpace, "IDS_NOTENOUGH_SPACE", {},
                      "no space: the source holds " + std::to_string(imageData) + " bytes, the image's volume has " +
                          std::to_string(room) + " bytes free");
    JobPlan plan = diskPlan(OperationKind::Image, source);
    plan.sourcePath = source.probe.path;
    plan.destinationPath = target.path;
    plan.imagePath = target.path;
    plan.fat32 = image.fat32;
    plan.sourceIdentity = source.identity;
    // Room beside the older file for the data and the records' framing.
    plan.emptyOlderImageFirst = olderFile && imageData + imageData / 64 + (1u << 20) >= image.freeBytes;
    return {plan, std::nullopt};
}

PlanResult planRestore(const StorageProbe& imageProbe, const ImageFacts& image, const DiskChoice& destination,
                       std::uint64_t partitionsEnd) {
    const std::string& path = imageProbe.path;
    if (imageProbe.error != 0 || imageProbe.kind != StorageProbe::Kind::RegularFile || image.readError != 0)
        return refuse(RefusalReason::ImageUnreadable, "IDS_IMAGE_OPEN_FAIL", "Failed to get the handle for Image File.",
                      "cannot use the image " + path + ": " +
                          (image.readError != 0 && imageProbe.kind == StorageProbe::Kind::RegularFile
                               ? platform::describeError(image.readError)
                               : describe(imageProbe)));
    if (image.tooShort)
        return refuse(RefusalReason::NotAnImage, "IDS_NOT_IMAGE", {}, "not an image: " + path + " is too short");
    if (image.kind == ImageKind::Unknown)
        return refuse(RefusalReason::NotAnImage, "IDS_NOT_IMAGE", {},
                      "not an image: " + path +
                          " does not start with an image header (a plain disk image, as dd writes it, is "
                          "restored when asked for as such: vesk-cli restore --plain)");
    if (image.damage)
        return refuse(RefusalReason::DamagedImage, "IDS_IMAGE_DAMAGED", {},
                      "the image " + path + " is damaged at byte " + std::to_string(image.damage->offset) +
                          " (record " + std::to_string(image.damage->record) + "): " + image.damage->what);
    // A restore of nothing would report a disk it never wrote as restored.
    if (image.dataBytes == 0 && !image.sizeUnknown)
        return refuse(RefusalReason::NotAnImage, "IDS_IMAGE_EMPTY", {}, "the image " + path + " holds no data");
    if (!isDiskLike(destination.probe))
        return refuse(RefusalReason::DestinationUnusable, "IDS_OPEN_FAIL", "Getting the handle value fails",
                      "cannot use the destination " + destination.probe.path + ": " + describe(destination.probe));
    if (auto problem = geometryProblem(destination.geometry))
        return refuse(RefusalReason::Geometry, {}, "This disk cannot be transferred: " + *problem + ".",
                      "cannot use the destination " + destination.probe.path + ": " + *problem);
    if (sameStorage(imageProbe, destination.probe))
        return refuse(RefusalReason::SameStorage, "IDS_SAME_DISK", {},
                      "the image and the destination are the same file: " + path + " and " + destination.probe.path);
    // Before the checks of the destination's use: a disk holding the image is mounted, and this
    // is the reason that tells what to do.
    if (storedOnDevice(imageProbe, destination.probe))
        return refuse(RefusalReason::ImageOnDisk, "IDS_IMAGE_ON_DEST", {},
                      "the image " + path + " lies on the destination " + destination.probe.path);
    if (auto refused = notWritable(destination.probe)) return *refused;

    // Records and packed streams are restored to their end: only a raw or bare plain image stops early.
    const bool packed = image.packing != streams::Packing::None;
    const bool compressed = image.kind == ImageKind::Compressed || packed;
    const std::uint64_t bytesPerSector = destination.geometry.bytesPerSector;
    // A raw image whose last sector the file holds only in part is padded to a whole sector.
    std::uint64_t sectors = divideRoundingUp(image.dataBytes, bytesPerSector);
    const std::uint64_t written = compressed ? image.dataBytes : sectors * bytesPerSector;
    const std::uint64_t room = destination.geometry.sizeBytes;
    // A compressed image's records are all read and checked, but their data past the cut are
    // not written.
    const std::uint64_t cut = smallerDiskEnd(partitionsEnd, written, room, bytesPerSector);
    if (cut != 0) sectors = cut / bytesPerSector;
    // A size the container does not record is checked as the data are unpacked.
    if (written > room && cut == 0 && !image.sizeUnknown)
        return refuse(RefusalReason::DestinationTooSmall, "IDS_NOTENOUGH_SPACE", {},
                      "no space: the image holds " + std::to_string(written) + " bytes of data, the destination " +
                          std::to_string(room) + " bytes");

    JobPlan plan;
    plan.operation = OperationKind::Restore;
    plan.sourcePath = path;
    plan.destinationPath = destination.probe.path;
    plan.imagePath = path;
    plan.bytesPerSector = bytesPerSector;
    plan.sectorsPerTrack = destination.geometry.sectorsPerTrack;
    plan.imageKind = image.kind;
    plan.packing = image.packing;
    plan.imageSizeUnknown = image.sizeUnknown;
    plan.imageFileBytes = image.fileBytes;
    plan.imageDataBytes = cut != 0 ? cut : image.dataBytes;
    plan.stopsAtPartitionsEnd = cut != 0;
    plan.imageCompletenessUnknown = image.kind == ImageKind::Compressed && !image.lengthStated;
    plan.totalSectors = compressed ? image.fileBytes : sectors;
    plan.destinationBytes = room;
    plan.destinationUse = destinationUse(destination.probe);
    plan.destinationIdentity = destination.identity;
    return {plan, std::nullopt};
}

std::optional<Refusal> inUseRefusal(const StorageProbe& destination) {
    const DestinationUse use = destinationUse(destination);
    if (!use.any()) return std::nullopt;
    return Refusal{RefusalReason::DestinationInUse, "IDS_DEST_IN_USE", {},
                   "the destination " + destination.path + " is in use: " + describeUse(use),
                   {{"uses", listUse(use)}}};
}

RunShape shapeOf(const JobPlan& plan, const RunChoices& choices) {
    RunShape shape;
    shape.operation = plan.operation;
    const ImageKind written = choices.compress ? ImageKind::Compressed : choices.plain ? ImageKind::Plain : ImageKind::Raw;
    shape.image = plan.operation == OperationKind::Image     ? written
                  : plan.operation == OperationKind::Restore ? plan.imageKind
                                                             : ImageKind::Unknown;
    shape.bytesPerSector = plan.bytesPerSector;
    shape.sectorsPerTrack = plan.sectorsPerTrack;
    shape.imageFileBytes = plan.imageFileBytes;
    shape.fat32Limit = plan.operation == OperationKind::Image && plan.fat32;
    shape.hash = choices.hash;
    if (plan.operation == OperationKind::Restore) shape.packing = plan.packing;
    // Unknown until unpacked: the run may write up to the destination's end, and no further.
    if (shape.packedRestore() && plan.imageSizeUnknown) {
        shape.sizeUnknown = true;
        shape.dataBytes = 0;
        shape.totalSectors = 0;
    } else if (shape.compressedRestore() || shape.packedRestore()) {
        // The records' data, counted in the destination's sectors: the copy is read back on
        // those units.
        shape.dataBytes = plan.imageDataBytes;
        shape.recordsPastDataEnd = plan.stopsAtPartitionsEnd;
        shape.totalSectors = plan.bytesPerSector == 0 ? 0 : divideRoundingUp(plan.imageDataBytes, plan.bytesPerSector);
    } else {
        shape.totalSectors = plan.totalSectors;
        // A raw restore pads the image's last sector, but its data end where the image's do.
        shape.dataBytes = plan.operation == OperationKind::Restore ? plan.imageDataBytes
                                                                   : plan.totalSectors * plan.bytesPerSector;
    }
    if (choices.usedOnly && plan.operation != OperationKind::Restore) shape.domain = plan.usedDomain;
    const std::uint64_t units = plan.sectorsPerTrack == 0 ? 0 : shape.totalSectors / plan.sectorsPerTrack;
    shape.mainPass = {0, units, plan.sectorsPerTrack};
    shape.tailPass = {units * plan.sectorsPerTrack, shape.totalSectors - units * plan.sectorsPerTrack, 1};
    return shape;
}

void applyPlan(const JobPlan& plan, const RunChoices& choices, TransferJob& job) {
    job.operationKind = plan.operation;
    job.shape = shapeOf(plan, choices);
    job.verifyAfterWriting = choices.verify;
    job.imagePath = plan.imagePath;
    job.destinationPath = plan.destinationPath;
    job.sourcePath = plan.sourcePath;
    job.destinationBytes = plan.destinationBytes;
    job.startRows = job.shape.domain.limited() ? plan.usedDomainRows : std::vector<MessageText>{};
}
}  // namespace vesk::engine
