#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disks/DiskFacts.h"

namespace vesk::disks {

// What a source said at one moment. Asking the system opens every disk and can take seconds, so
// a page gathers the facts on a worker thread and builds its list from them on its own thread.
class DiskFactsSnapshot final : public DiskFactsSource {
public:
    static DiskFactsSnapshot gather(DiskFactsSource& source) {
        DiskFactsSnapshot snapshot;
        snapshot.media_ = source.mediaSerials();
        snapshot.disks_ = source.disks();
        return snapshot;
    }

    std::vector<DiskFact> disks() override { return disks_; }
    std::optional<std::vector<std::string>> mediaSerials() override { return media_; }

private:
    std::vector<DiskFact> disks_;
    std::optional<std::vector<std::string>> media_;
};

}  // namespace vesk::disks
