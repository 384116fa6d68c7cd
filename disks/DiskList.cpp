#include "disks/DiskList.h"

namespace vesk::disks {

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
