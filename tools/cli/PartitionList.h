#pragma once

#include <string>

#include "filesystems/DiskSurvey.h"

namespace vesk::cli {

// A disk's partitions as `vesk-cli list --partitions` prints them: the table, then one line per
// partition with its number, file system, label, start, size, and the bytes a used-space copy
// reads (or why it copies the partition whole).
// Why no file system of the disk can be vouched for, or empty: one of them is mounted and may
// change while it is read.
std::string mountedBecause(const std::string& diskPath);

std::string formatPartitions(const std::string& diskPath, const filesystems::DiskSurvey& survey);

}  // namespace vesk::cli
