/*
 * Gathers what the system reports now of a chosen disk and of the place of a new image, for the
 * planner to use.
 */
#include "engine/PlanInputs.h"

#include "platform/ProgramPaths.h"
#include "platform/Volume.h"

namespace vesk::engine {

DiskChoice chooseDisk(const std::string& path) {
    DiskChoice choice;
    choice.probe = platform::probeStorage(path);
    choice.identity = platform::identityAt(path);
    // Only a block device gets a geometry here, while a file's stays zero for the caller to set.
    if (choice.probe.kind == platform::StorageProbe::Kind::BlockDevice)
        choice.geometry = {choice.probe.sizeBytes, choice.probe.bytesPerSector, choice.probe.sectorsPerTrack};
    return choice;
}

std::optional<ImageTarget> chooseImageTarget(const std::string& path) {
    // The free-space, probe and FAT32 checks all take the absolute path, so they agree on one
    // place.
    const std::string absolute = platform::absolutePath(path);
    auto freeBytes = platform::availableBytes(absolute);
    if (!freeBytes) return std::nullopt;
    ImageTarget target;
    target.probe = platform::probeStorage(absolute);
    target.freeBytes = *freeBytes;
    target.fat32 = platform::isFat32Volume(absolute);
    return target;
}

}  // namespace vesk::engine
