#pragma once

#include "config/Language.h"
#include "disks/DiskFacts.h"
#include "disks/DiskList.h"
#include "engine/TransferJob.h"

namespace vesk::shell {

// What every page shares: the one job record, the language state, the disk list and where the
// disks' facts come from (the system, or a test's fake).
struct AppContext {
    engine::TransferJob& job;
    config::LanguageState& language;
    disks::DiskList& diskList;
    disks::DiskFactsSource* diskFacts = nullptr;
};

}  // namespace vesk::shell
