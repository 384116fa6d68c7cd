#pragma once

#include "config/Language.h"
#include "disks/DiskList.h"
#include "engine/TransferJob.h"

namespace vesk::shell {

// What every page shares: the one job record, the language state and the disk list.
struct AppContext {
    engine::TransferJob& job;
    config::LanguageState& language;
    disks::DiskList& diskList;
};

}  // namespace vesk::shell
