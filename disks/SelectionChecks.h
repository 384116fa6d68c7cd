#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/DiskList.h"

namespace vesk::disks {

// A clone destination qualifies when it is not the source and holds at least the source's
// sectors, compared in bytes.
bool isEligibleCloneDestination(const DiskRecord* source, const DiskRecord& destination);

// The destinations a clone page offers, in list order. With no source chosen every disk qualifies.
std::vector<const DiskRecord*> eligibleCloneDestinations(const DiskList& list, const DiskRecord* source);

}  // namespace vesk::disks
