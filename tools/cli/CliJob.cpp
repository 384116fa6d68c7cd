#include "tools/cli/CliJob.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "config/TextLookup.h"
#include "disks/SelectionChecks.h"
#include "engine/ChunkRecord.h"
#include "engine/Limits.h"
#include "platform/BlockGeometry.h"
#include "platform/ImageFile.h"
#include "platform/RawDisk.h"
#include "platform/Volume.h"

namespace vesk::cli {
namespace {

using engine::OperationKind;
using engine::TransferJob;

struct DiskFacts {
    std::uint64_t sizeBytes = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;
    std::uint64_t totalSectors = 0;
};

std::string describeErrno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A block device reports its own geometry; a regular file takes the options' or 512 x 63.
std::optional<std::string> diskFacts(const CliOptions& options, const std::string& path, const char* role,
                                     DiskFacts& facts) {
    auto geometry = platform::queryGeometry(path);
    if (!geometry) return describeErrno(std::string("cannot use the ") + role, path);
    facts.sizeBytes = geometry->sizeBytes;
    if (geometry->isBlockDevice) {
        facts.bytesPerSector = geometry->bytesPerSector;
        facts.sectorsPerTrack = geometry->sectorsPerTrack;
    } else {
        facts.bytesPerSector = options.sectorSize.value_or(512);
        facts.sectorsPerTrack = options.sectorsPerTrack.value_or(platform::kDefaultSectorsPerTrack);
    }
    if (auto problem = engine::geometryProblem(facts.bytesPerSector, facts.sectorsPerTrack))
        return std::string("cannot use the ") + role + " " + path + ": " + *problem;
    facts.totalSectors = facts.sizeBytes / facts.bytesPerSector;
    return std::nullopt;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    if (S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::string> openSource(TransferJob& job, const std::string& path) {
    job.sourceHandle = platform::openDiskPath(path, platform::kGenericRead);
    if (!job.sourceHandle) return describeErrno("cannot open the source", path);
    return std::nullopt;
}

std::optional<std::string> prepareClone(const CliOptions& options, TransferJob& job) {
    DiskFacts source, destination;
    if (auto problem = diskFacts(options, options.source, "source", source)) return problem;
    if (auto problem = diskFacts(options, options.destination, "destination", destination)) return problem;
    if (sameFile(options.source, options.destination))
        return "the source and the destination are the same disk: " + options.source;
    if (!disks::isEligibleCloneDestination(options.source, static_cast<std::int64_t>(source.totalSectors),
                                           options.destination, static_cast<std::int64_t>(destination.totalSectors)))
        return "no space: the destination holds " + std::to_string(destination.totalSectors) +
               " sectors, the source " + std::to_string(source.totalSectors);
    job.operationKind = OperationKind::Clone;
    job.totalSectors = source.totalSectors;
    job.bytesPerSector = source.bytesPerSector;
    job.sectorsPerTrack = source.sectorsPerTrack;
    job.sourceDetail = options.source;
    job.destinationDetail = options.destination;
    engine::computeUnitCounts(job);
    if (auto problem = openSource(job, options.source)) return problem;
    job.destinationHandle = platform::openDiskPath(options.destination, platform::kGenericWrite);
    if (!job.destinationHandle) return describeErrno("cannot open the destination", options.destination);
    return std::nullopt;
}

std::optional<std::string> prepareImage(const CliOptions& options, TransferJob& job, const std::string& languageFile) {
    DiskFacts source;
    if (auto problem = diskFacts(options, options.source, "source", source)) return problem;
    struct stat st {};
    if (::stat(options.destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return "the image must be a regular file: " + options.destination;
    if (sameFile(options.source, options.destination))
        return "the source and the image are the same file: " + options.source;
    std::string absoluteImage = std::filesystem::absolute(options.destination).string();
    if (disks::exceedsFat32Limit(platform::isFat32Volume(absoluteImage), source.sizeBytes))
        return config::LookupText(languageFile, "IDS_FAT32", 512, "the image's FAT32 volume cannot hold a file of 4 GiB or more");
    auto freeBytes = platform::totalFreeBytes(options.destination);
    if (!freeBytes) return describeErrno("cannot measure the free space for", options.destination);
    if (!disks::imageFitsFreeSpace(source.sizeBytes, *freeBytes))
        return "no space: the source holds " + std::to_string(source.sizeBytes) + " bytes, the image's volume has " +
               std::to_string(*freeBytes) + " bytes free";
    job.operationKind = OperationKind::Image;
    job.compressImage = options.compress ? 1 : 0;
    job.totalSectors = source.totalSectors;
    job.bytesPerSector = source.bytesPerSector;
    job.sectorsPerTrack = source.sectorsPerTrack;
    job.sourceDetail = options.source;
    job.imagePath = absoluteImage;
    job.destinationDetail = absoluteImage;
    engine::computeUnitCounts(job);
    if (auto problem = openSource(job, options.source)) return problem;
    job.destinationHandle = platform::createImageFile(options.destination);
    if (!job.destinationHandle) return describeErrno("cannot create the image", options.destination);
    return std::nullopt;
}

std::optional<std::string> prepareRestore(const CliOptions& options, TransferJob& job) {
    DiskFacts destination;
    if (auto problem = diskFacts(options, options.destination, "destination", destination)) return problem;
    if (sameFile(options.source, options.destination))
        return "the image and the destination are the same file: " + options.source;
    auto image = platform::openImageFile(options.source);
    if (!image) return describeErrno("cannot open the image", options.source);
    std::uint64_t imageBytes = 0;
    if (!image->size(imageBytes)) return describeErrno("cannot read the size of", options.source);
    std::byte header[engine::kImageHeaderBytes];
    if (imageBytes < engine::kImageHeaderBytes || !image->readAt(0, header))
        return "not an image: " + options.source + " is too short";
    std::uint32_t word = engine::loadLittleEndian32(header);
    if (word != engine::kImageHeaderRaw && word != engine::kImageHeaderCompressed)
        return "not an image: " + options.source + " does not start with an image header";
    if (!disks::restoreFits(imageBytes, destination.sizeBytes))
        return "no space: the image holds " + std::to_string(imageBytes - engine::kImageHeaderBytes) +
               " bytes of data, the destination " + std::to_string(destination.sizeBytes) + " bytes";
    job.operationKind = OperationKind::Restore;
    job.bytesPerSector = destination.bytesPerSector;
    job.sectorsPerTrack = destination.sectorsPerTrack;
    job.sourceDetail = options.source;
    job.destinationDetail = options.destination;
    engine::applyImageHeaderWord(job, word);
    engine::computeRestoreCounts(job, imageBytes);
    job.sourceHandle = std::move(image);
    job.destinationHandle = platform::openDiskPath(options.destination, platform::kGenericRead | platform::kGenericWrite);
    if (!job.destinationHandle) return describeErrno("cannot open the destination", options.destination);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> prepareJob(const CliOptions& options, TransferJob& job, const std::string& languageFilePath) {
    job.retryCount = options.retries;
    job.skipRange = options.skip;
    switch (options.command) {
        case Command::Clone: return prepareClone(options, job);
        case Command::Image: return prepareImage(options, job, languageFilePath);
        case Command::Restore: return prepareRestore(options, job);
        case Command::Help:
        case Command::List: break;
    }
    return "no command given";
}

}  // namespace vesk::cli
