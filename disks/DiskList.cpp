#include "disks/DiskList.h"

namespace vesk::disks {

engine::DiskDescription diskDescription(const DiskRecord& record) {
    engine::DiskDescription description;
    description.path = record.deviceName;
    description.label = record.drive;
    description.model = record.model;
    description.serial = record.serialNo;
    description.sizeText = record.sizeText;
    description.sizeBytes = record.geometry.sizeBytes;
    return description;
}

std::string modelWithDevice(const DiskRecord& record) {
    const DiskFact& fact = record.fact;
    if (fact.deviceName.empty()) return record.model;
    std::string device = fact.deviceName;
    // A model that names the loop device's file already (as the enumeration gives it) keeps the
    // row short enough for the device to stay in view.
    const std::string fileName = fact.backingFile.substr(fact.backingFile.rfind('/') + 1);
    if (!fact.backingFile.empty() && record.model.find(fileName) == std::string::npos)
        device += ": " + fact.backingFile;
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
