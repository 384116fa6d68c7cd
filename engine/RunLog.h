#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/RunSummary.h"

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
// One row: its text, sector number and time, and the reason when the system gave one.
std::string runLogRow(const std::string& text, const std::string& sector, const std::string& time, int systemError);
// How the run ended, in English for the log's ending, with the hash of the data a completed run copied.
std::string runOutcomeText(RunOutcome outcome, const RunSummary& summary);
std::string runLogEnding(const std::string& outcome, std::time_t endedAt);

// "2026-12-12 23:48:52" in local time.
std::string logTimestamp(std::time_t when);

}  // namespace vesk::engine
