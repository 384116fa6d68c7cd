#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/RunSummary.h"
#include "engine/TransferJob.h"

namespace vesk::engine {

// A run's log as a person keeps it, in UTF-8 text: what was done with which disks and settings,
// each row as it appeared (with the system's reason beside a failed read or write), and how the
// run ended.
struct RunLogHeading {
    std::string operation;    // "clone", "image", "compressed image", "restore"
    std::string source;       // path, model, serial number and size, as far as known
    std::string destination;
    std::int32_t retries = 0;
    std::int32_t skipRange = 0;
    std::time_t startedAt = 0;
};

std::string runLogHeading(const RunLogHeading& heading);

// A disk, or an image file, as a run's log names it. The faces fill it from what they know (the
// disk list, the file's size); the text is made here alone.
struct DiskDescription {
    std::string path;
    // The disk list's label ("Drive# 2"), model and serial number; empty for a disk not in it.
    std::string label;
    std::string model;
    std::string serial;
    std::string sizeText;         // as the lists show it; may be empty
    std::uint64_t sizeBytes = 0;  // 0 when not known: then no size is named
};
// "/dev/sdb (Drive# 2: Model, serial number S), 7.452 GB (8004304896 bytes)".
std::string describeDisk(const DiskDescription& disk);

// What a run's map and its damaged files name the source by: its path (a job made by hand in
// memory has only its description).
std::string mapSourceName(const TransferJob& job);

// "clone", "image", "compressed image", "restore" or "restore of a compressed image".
std::string operationName(const RunShape& shape);

// The heading of `job`'s log, from the run's own facts: an image run names its image, any other
// run the disk it writes.
RunLogHeading runLogHeadingOf(const TransferJob& job, const DiskDescription& source,
                              const DiskDescription& destination, std::time_t startedAt);
// One row: its text, sector number and time, and the reason when the system gave one.
std::string runLogRow(const std::string& text, const std::string& sector, const std::string& time, int systemError);
// How the run ended, in English for the log's ending, with the hash of the data a completed run copied.
std::string runOutcomeText(RunOutcome outcome, const RunSummary& summary);
std::string runLogEnding(const std::string& outcome, std::time_t endedAt);

// "2026-12-12 23:48:52" in local time.
std::string logTimestamp(std::time_t when);

}  // namespace vesk::engine
