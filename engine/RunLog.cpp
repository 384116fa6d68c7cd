/*
 * Builds the text of a run's log: a heading from the job and its disks, one padded row per event,
 * and an ending that says in English how the run ended. runLogHeadingOf gathers the facts into a
 * RunLogHeading and runLogHeading renders it, runLogRow formats each row, and runOutcomeText with
 * runLogEnding closes the log. Every function returns a new string and keeps no state between
 * calls.
 */
#include "engine/RunLog.h"

#include <cstdio>

#include "platform/SystemText.h"
#include "streams/Packing.h"

namespace vesk::engine {

std::string logTimestamp(std::time_t when) {
    // The buffer starts empty, so when localtime_r fails the stamp is an empty string; "%Y-%m-%d
    // %H:%M:%S" needs 19 characters for a four-digit year, well inside 32 bytes.
    char text[32] = "";
    std::tm local{};
    if (localtime_r(&when, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string runLogHeading(const RunLogHeading& heading) {
    std::string text = "Vesk Plenmar: " + heading.operation + "\n";
    text += "Source:      " + heading.source + "\n";
    text += "Destination: " + heading.destination + "\n";
    text += "Retries: " + std::to_string(heading.retries) + ", skip range: " + std::to_string(heading.skipRange) +
            " units\n";
    text += "Started:     " + logTimestamp(heading.startedAt) + "\n\n";
    return text;
}

std::string describeDisk(const DiskDescription& disk) {
    std::string text = disk.path;
    // Whether the label is empty alone decides this part: model and serial number are printed
    // beside a label even when they are empty.
    if (!disk.label.empty()) text += " (" + disk.label + ": " + disk.model + ", serial number " + disk.serial + ")";
    // A zero size leaves out the size entirely, even when sizeText holds something.
    if (disk.sizeBytes == 0) return text;
    std::string size = disk.sizeText;
    // Leading spaces are trimmed, so "  7.452 GB" becomes "7.452 GB"; text of only spaces gives
    // npos, erase clears it all, and the bytes are named alone.
    size.erase(0, size.find_first_not_of(' '));
    text += size.empty() ? ", " + std::to_string(disk.sizeBytes) + " bytes"
                         : ", " + size + " (" + std::to_string(disk.sizeBytes) + " bytes)";
    return text;
}

std::string mapSourceName(const TransferJob& job) { return job.sourcePath.empty() ? job.sourceDetail : job.sourcePath; }

std::string operationName(const RunShape& shape) {
    switch (shape.operation) {
        case OperationKind::Clone:
            return "clone";
        case OperationKind::Image:
            // The compressed test comes before the plain one.
            return shape.compressedImage() ? "compressed image" : shape.image == ImageKind::Plain ? "plain image" : "image";
        default:
            // Every kind other than Clone and Image is named as a restore: packed first, then
            // plain, then compressed.
            if (shape.packedRestore()) return "restore of an image packed by " + std::string(streams::packingName(shape.packing));
            if (shape.image == ImageKind::Plain) return "restore of a plain image";
            return shape.compressedRestore() ? "restore of a compressed image" : "restore";
    }
}

RunLogHeading runLogHeadingOf(const TransferJob& job, const DiskDescription& source,
                              const DiskDescription& destination, std::time_t startedAt) {
    RunLogHeading heading;
    heading.operation = operationName(job.shape);
    heading.source = describeDisk(source);
    // A new image has no size yet: its path says it all.
    heading.destination = job.operationKind == OperationKind::Image ? job.imagePath : describeDisk(destination);
    // The job's counters are atomics, read once here so the heading shows one value each.
    heading.retries = job.retryCount.load();
    heading.skipRange = job.skipRange.load();
    heading.startedAt = startedAt;
    return heading;
}

std::string runLogRow(const std::string& text, const std::string& sector, const std::string& time, int systemError) {
    char line[512];
    // The text is left-aligned in 32 columns and the sector right-aligned in 14; snprintf cuts a
    // row at 511 characters.
    std::snprintf(line, sizeof line, "%-32s %14s  %s", text.c_str(), sector.c_str(), time.c_str());
    std::string row = line;
    // A zero error means the system gave no reason, so nothing is appended.
    if (systemError != 0) row += "  " + platform::describeError(systemError);
    return row + "\n";
}

std::string runLogEnding(const std::string& outcome, std::time_t endedAt) {
    return "\nEnded:       " + logTimestamp(endedAt) + "\n" + outcome + "\n";
}

std::string runOutcomeText(RunOutcome outcome, const RunSummary& summary) {
    if (outcome == RunOutcome::Stopped) return "Stopped before the end.";
    // Neither failure nor stop gives counts or a hash, even when the summary holds them.
    if (outcome != RunOutcome::Completed) return "Failed: the copy is not complete.";
    std::string text;
    // A mismatch replaces the completion sentence; the sentences for Matches and Stopped below are
    // then appended to whichever text was chosen.
    if (summary.verify == VerifyResult::Differs) {
        text = "Written, but not verified: " + std::to_string(summary.differingUnits) +
               " units differ or cannot be read back.";
    } else if (summary.failureRows == 0 && summary.filledSectors == 0) {
        text = "Completed: an exact copy.";
    } else {
        text = "Completed, not exact: " + std::to_string(summary.failureRows) + " reads or writes failed, " +
               std::to_string(summary.filledSectors) + " sectors written with the fill pattern.";
    }
    if (summary.verify == VerifyResult::Matches) text += " Verified: the copy reads back as its source.";
    if (summary.verify == VerifyResult::Stopped) text += " The verification was stopped.";
    if (!summary.contentHash.empty()) text += "\nSHA-256 of the data copied: " + summary.contentHash;
    return text;
}

}  // namespace vesk::engine
