#pragma once

#include <memory>

#include "config/Language.h"
#include "disks/DiskList.h"
#include "disks/LinuxDiskFacts.h"
#include "engine/TransferJob.h"

namespace vesk::app {

// The application: the paths, the language, one copy only, then the main window.
class CVeskDriveImage {
public:
    // Returns the process's exit status. The program takes no arguments.
    int run(int argc, char** argv);

private:
    engine::TransferJob job_;
    config::LanguageState language_;
    disks::DiskList diskList_;
    disks::LinuxDiskFacts diskFacts_;
};

// True when Qt can reach a display (or was told which platform to use).
bool displayAvailable();

}  // namespace vesk::app
