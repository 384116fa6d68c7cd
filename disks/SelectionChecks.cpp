#include "disks/SelectionChecks.h"

#include "platform/RawDisk.h"

namespace vesk::disks {

std::string cloneDestinationProblem(const DiskRecord* source, const DiskRecord& destination,
                                    const PartitionFit& sourceFit) {
    if (source == nullptr) return {};
    if (destination.drive == source->drive) return "it is the source";
    const std::uint64_t room = destination.geometry.sizeBytes;
    if (engine::destinationHolds(source->geometry, room)) return {};
    if (sourceFit.neededBytes == 0)
        return "it holds " + std::to_string(room) + " bytes, the source " + std::to_string(source->geometry.dataBytes());
    return partitionsNotFitting(sourceFit, room);
}

bool isEligibleCloneDestination(const DiskRecord* source, const DiskRecord& destination, const PartitionFit& sourceFit) {
    return cloneDestinationProblem(source, destination, sourceFit).empty();
}

std::vector<const DiskRecord*> eligibleCloneDestinations(const DiskList& list, const DiskRecord* source,
                                                         const PartitionFit& sourceFit) {
    std::vector<const DiskRecord*> eligible;
    for (const auto& disk : list.disks())
        if (isEligibleCloneDestination(source, disk, sourceFit)) eligible.push_back(&disk);
    return eligible;
}

PartitionFit partitionFitOf(const DiskRecord& disk) {
    const auto path = platform::rawDiskPath(platform::diskNtName(disk.deviceName));
    return path ? partitionFitOfDisk(*path) : PartitionFit{};
}

}  // namespace vesk::disks
