#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "disks/DiskFacts.h"
#include "engine/JobPlanner.h"
#include "engine/RunLog.h"

namespace vesk::disks {

// One enumerated disk, every field as the text the lists show, and its geometry as numbers for
// the checks and the plan.
struct DiskRecord {
    std::string drive = " ";  // "Drive# N": the label the pages find the disk by
    std::string model = " ";
    std::string serialNo = " ";
    std::string totalSectors = " ";
    std::string sizeText = " ";
    std::string deviceName = " ";
    std::string bytesPerSector = " ";
    std::string sectorsPerTrack = " ";
    std::string sizeBytes = " ";
    engine::DiskGeometry geometry;
    DiskFact fact;  // what the source said of the disk when the list was made
};

// The model as the lists and the confirmation show it: with the device node, and a loop device's
// file, so that two disks of one model without serial numbers can be told apart.
std::string modelWithDevice(const DiskRecord& record);

// The disk as a run's log names it.
engine::DiskDescription diskDescription(const DiskRecord& record);

// The program's one list of disks: a head record that stands for no disk, then the disks in
// the order the source gave them. Enumerations build it one at a time (buildMutex()).
class DiskList {
public:
    DiskList() = default;

    // Discards the disks and starts afresh with the head "Parent".
    void restart();
    void append(DiskRecord record);

    const DiskRecord& head() const { return head_; }
    const std::vector<DiskRecord>& disks() const { return disks_; }
    // The first disk whose label is exactly `label`; null when none.
    const DiskRecord* find(const std::string& label) const;

    std::mutex& buildMutex() { return buildMutex_; }

private:
    DiskRecord head_;
    std::vector<DiskRecord> disks_;
    std::mutex buildMutex_;
};

}  // namespace vesk::disks
