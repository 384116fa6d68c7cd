#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/DiskList.h"
#include "disks/PartitionFit.h"
#include "engine/TransferObserver.h"

namespace vesk::disks {

// Why `destination` cannot take a clone of `source`; empty when it can. It must not be the source
// and must hold the source's sectors, compared in bytes, or, when smaller, every partition of the
// source's table (`sourceFit`): then the text names each partition that does not fit.
std::string cloneDestinationProblem(const DiskRecord* source, const DiskRecord& destination,
                                    const PartitionFit& sourceFit = {});

// A clone destination qualifies when cloneDestinationProblem has nothing to say.
bool isEligibleCloneDestination(const DiskRecord* source, const DiskRecord& destination,
                                const PartitionFit& sourceFit = {});

// The destinations a clone page offers, in list order. With no source chosen every disk qualifies.
std::vector<const DiskRecord*> eligibleCloneDestinations(const DiskList& list, const DiskRecord* source,
                                                         const PartitionFit& sourceFit = {});

// The disks of the list that a clone of `source` leaves out only because its partitions do not
// fit them, for the clone page's note in the page's language: each with the first partition that
// ends past it (the last one, when only a GPT's backup is in the way), what the partitions need
// and what the disk holds. In list order; none without a source or a table of it.
std::vector<engine::MessageText> destinationsCuttingAPartition(const DiskList& list, const DiskRecord* source,
                                                               const PartitionFit& sourceFit);

// The partition table of a listed disk, read from its device under the raw-disk root.
PartitionFit partitionFitOf(const DiskRecord& disk);

}  // namespace vesk::disks
