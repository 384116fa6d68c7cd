/*
 * Decides which listed disks can take a clone of the chosen source. cloneDestinationProblem is the
 * single test. A destination must not be the source, and it must either hold the source as
 * engine::destinationHolds judges it, or have room for every partition of the source's table. The
 * eligibility and list helpers only filter with that test. destinationsCuttingAPartition writes
 * notes for the disks rejected only because of partitions. partitionFitOf reads a listed disk's
 * table through its raw disk path.
 */
#include "disks/SelectionChecks.h"

#include "disks/Enumeration.h"
#include "platform/RawDisk.h"

namespace vesk::disks {

std::string cloneDestinationProblem(const DiskRecord* source, const DiskRecord& destination,
                                    const PartitionFit& sourceFit) {
    // With no source chosen, every disk qualifies.
    if (source == nullptr) return {};
    // Disks are matched by drive, so the source is rejected before any size is looked at.
    if (destination.drive == source->drive) return "it is the source";
    const std::uint64_t room = destination.geometry.sizeBytes;
    if (engine::destinationHolds(source->geometry, room)) return {};
    // neededBytes of 0 means the source's table could not be read, so both whole sizes are
    // compared.
    if (sourceFit.neededBytes == 0)
        return "it holds " + std::to_string(room) + " bytes, the source " + std::to_string(source->geometry.dataBytes());
    // This is empty when every partition fits, which makes a smaller destination eligible.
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

std::vector<engine::MessageText> destinationsCuttingAPartition(const DiskList& list, const DiskRecord* source,
                                                               const PartitionFit& sourceFit) {
    std::vector<engine::MessageText> notes;
    // No notes without a source, a readable table, or at least one partition.
    if (source == nullptr || sourceFit.neededBytes == 0 || sourceFit.table.partitions.empty()) return notes;
    for (const auto& disk : list.disks()) {
        // Only disks that are neither the source nor eligible remain. Since neededBytes is not 0
        // here, each was rejected by its partitions or its table size.
        if (disk.drive == source->drive || isEligibleCloneDestination(source, disk, sourceFit)) continue;
        const std::uint64_t room = disk.geometry.sizeBytes;
        const auto beyond = filesystems::partitionsBeyond(sourceFit.table, room);
        // When no partition ends past the disk, the table's own need, such as a GPT backup, is
        // what is in the way, so the last partition is named.
        const filesystems::Partition& first = beyond.empty() ? sourceFit.table.partitions.back() : beyond.front();
        notes.push_back({"IDS_DEST_CUTS_PARTITION", config::kProductSection, {},
                         {{"drive", disk.drive},
                          {"number", std::to_string(first.number)},
                          {"needed", FormatSizeText(sourceFit.neededBytes)},
                          {"size", FormatSizeText(room)}}});
    }
    return notes;
}

PartitionFit partitionFitOf(const DiskRecord& disk) {
    // Without a raw path the default fit, with neededBytes 0, is returned and treated as a source
    // without a table.
    const auto path = platform::rawDiskPath(platform::diskNtName(disk.deviceName));
    return path ? partitionFitOfDisk(*path) : PartitionFit{};
}

}  // namespace vesk::disks
