#pragma once

// A copy of the used space only: the source's file systems are asked which bytes they use, and
// the planner is given them as the run's domain, with a log row per partition that says what is
// copied of it and, where it is copied whole, why.

#include <string>
#include <vector>

#include "engine/JobPlanner.h"
#include "filesystems/DiskSurvey.h"

namespace vesk::disks {

struct UsedSpace {
    engine::ReadDomain domain;
    std::vector<engine::MessageText> rows;
};

// Why no file system of the disk at `diskPath` can be vouched for, or empty: one of them is
// mounted and may change while it is read.
std::string mountedBecause(const std::string& diskPath);

// The domain and the rows of a survey made with its used space.
UsedSpace usedSpaceOf(const filesystems::DiskSurvey& survey);

// The disk at `diskPath` surveyed now (a mounted disk keeps every partition whole), its domain
// and rows put into the plan for the run to use when the user chose used space only.
void planUsedSpace(engine::JobPlan& plan, const std::string& diskPath);

}  // namespace vesk::disks
