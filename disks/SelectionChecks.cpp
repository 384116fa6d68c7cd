#include "disks/SelectionChecks.h"

namespace vesk::disks {

bool isEligibleCloneDestination(const DiskRecord* source, const DiskRecord& destination) {
    if (source == nullptr) return true;
    return destination.drive != source->drive && engine::destinationHolds(source->geometry, destination.geometry.sizeBytes);
}

std::vector<const DiskRecord*> eligibleCloneDestinations(const DiskList& list, const DiskRecord* source) {
    std::vector<const DiskRecord*> eligible;
    for (const auto& disk : list.disks())
        if (isEligibleCloneDestination(source, disk)) eligible.push_back(&disk);
    return eligible;
}

}  // namespace vesk::disks
