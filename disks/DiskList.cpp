#include "disks/DiskList.h"

namespace vesk::disks {

std::string modelWithDevice(const DiskRecord& record) {
    const DiskFact& fact = record.fact;
    if (fact.deviceName.empty()) return record.model;
    std::string device = fact.deviceName;
    if (!fact.backingFile.empty()) device += ": " + fact.backingFile;
    return record.model + " (" + device + ")";
}

void DiskList::restart() {
    head_ = DiskRecord{};
    head_.drive = "Parent";
    disks_.clear();
}

void DiskList::append(DiskRecord record) { disks_.push_back(std::move(record)); }

const DiskRecord* DiskList::find(const std::string& label) const {
    for (const auto& disk : disks_)
        if (disk.drive == label) return &disk;
    return nullptr;
}

}  // namespace vesk::disks
