#pragma once

#include <cstdint>
#include <string>

namespace vesk::engine {

enum class RunOutcome {
    Completed,          // every unit was moved and the destination flushed; see the counts
    Stopped,            // a stop was requested at the checkpoint
    HeaderWriteFailed,  // "Writing information to image fails"
    Fat32Limit,         // the image reached 4 GiB on a FAT32 volume
    ExtractFailed,      // a compressed image's record is damaged or cannot be read: "Failed to extract"
    ImageIncomplete,    // a write into the image file failed: the image would lack data
    FlushFailed,        // the destination did not confirm that it holds the data
    DestinationFailed,  // the destination disk took no data, or stopped taking any (full, read-only, gone)
    PastDiskEnd,        // a compressed image holds more than the destination disk
    OutOfResources,     // memory or threads could not be had
};

// What reading the copy back found.
enum class VerifyResult {
    NotAsked,
    Matches,   // every unit compared equal (units the source could not give are left out)
    Differs,   // some units differ or could not be read back: the rows name them
    Stopped,   // the copy is complete, but it was not checked to the end
};

// How a run ended. A completed run with failure rows or filled sectors is not an exact copy; the
// window names failure rows only, vesk-cli both.
struct RunSummary {
    RunOutcome outcome = RunOutcome::Stopped;
    std::uint32_t failureRows = 0;     // read and write failures logged
    std::uint64_t filledSectors = 0;   // sectors written with the fill pattern
    std::uint64_t firstFilledSector = 0;
    std::uint64_t lastFilledSector = 0;

    // SHA-256 of the data the copy was given, in disk order; empty when a unit's data is not known
    // (a clone leaves the destination's bytes under an unreadable unit) or the run did not complete.
    std::string contentHash;
    VerifyResult verify = VerifyResult::NotAsked;
    std::uint64_t differingUnits = 0;  // units that differ or could not be read back
    std::uint64_t verifiedBytes = 0;   // compared
    double verifySeconds = 0;
    // A run that did not complete an image: the unfinished file, when it could not be removed.
    std::string unfinishedImageLeft;
    // A raw image that did not complete but was kept, with its map, to go on from.
    std::string unfinishedImageKept;

    bool verifiedOrNotAsked() const { return verify == VerifyResult::NotAsked || verify == VerifyResult::Matches; }
    bool exact() const {
        return outcome == RunOutcome::Completed && failureRows == 0 && filledSectors == 0 && verifiedOrNotAsked();
    }
};

}  // namespace vesk::engine
