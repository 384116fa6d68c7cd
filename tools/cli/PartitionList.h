#pragma once

#include <string>

#include "filesystems/DiskSurvey.h"

namespace vesk::cli {

// A disk's partitions as `vesk-cli list --partitions` prints them: the table, then one line per
// partition with its number, file system, label, start, size, and the bytes a used-space copy
// reads (or why it copies the partition whole).
std::string formatPartitions(const std::string& diskPath, const filesystems::DiskSurvey& survey);

}  // namespace vesk::cli
