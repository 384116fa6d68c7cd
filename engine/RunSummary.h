#pragma once

#include <cstdint>

namespace vesk::engine {

enum class RunOutcome {
    Completed,          // every unit was moved and the destination flushed; see the counts
    Stopped,            // a stop was requested at the checkpoint
    HeaderWriteFailed,  // "Writing information to image fails"
    Fat32Limit,         // the image reached 4 GiB on a FAT32 volume
    ExtractFailed,      // a compressed image's record is damaged or cannot be read: "Failed to extract"
    ImageIncomplete,    // a write into the image file failed: the image would lack data
    FlushFailed,        // the destination did not confirm that it holds the data
    PastDiskEnd,        // a compressed image holds more than the destination disk
    OutOfResources,     // memory or threads could not be had
};

// How a run ended. A completed run with failure rows or filled sectors is not an exact copy; the
// window names failure rows only, vesk-cli both.
struct RunSummary {
    RunOutcome outcome = RunOutcome::Stopped;
    std::uint32_t failureRows = 0;     // read and write failures logged
    std::uint64_t filledSectors = 0;   // sectors written with the fill pattern
    std::uint64_t firstFilledSector = 0;
    std::uint64_t lastFilledSector = 0;

    bool exact() const { return outcome == RunOutcome::Completed && failureRows == 0 && filledSectors == 0; }
};

}  // namespace vesk::engine
