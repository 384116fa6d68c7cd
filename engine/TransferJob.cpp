#include "engine/TransferJob.h"

#include "engine/Limits.h"

namespace vesk::engine {

void computeUnitCounts(TransferJob& job) {
    job.chunkCount = job.totalSectors / job.sectorsPerTrack;
    job.chunkBytes = job.sectorsPerTrack * job.bytesPerSector;
    job.tailSectors = job.totalSectors % job.sectorsPerTrack;
}

void applyImageHeaderWord(TransferJob& job, std::uint32_t headerWord) {
    if (headerWord == kImageHeaderCompressed) job.imageIsCompressed = 1;
    else if (headerWord == kImageHeaderRaw) job.imageIsCompressed = 0;
}

void computeRestoreCounts(TransferJob& job, std::uint64_t imageFileBytes) {
    if (job.imageIsCompressed == 1) {
        job.totalSectors = imageFileBytes;
        job.chunkCount = imageFileBytes;
        job.tailSectors = 0;
    } else {
        job.totalSectors = imageFileBytes / job.bytesPerSector;
        job.chunkCount = job.totalSectors / job.sectorsPerTrack;
        job.tailSectors = job.totalSectors % job.sectorsPerTrack;
    }
    job.chunkBytes = job.sectorsPerTrack * job.bytesPerSector;
}

std::optional<std::string> geometryProblem(std::uint64_t bytesPerSector, std::uint64_t sectorsPerTrack) {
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

}  // namespace vesk::engine
