/*
 * Turns a run's events into the observer's log rows and messages, keeps the summary counts, and
 * feeds the RunProgress reading. row is the shared path for numbered rows: it stamps the sector
 * and time of day and advances logRowCount. logStarted opens the log and a Copying phase; progress
 * and setPosition move the position as the copy goes; verifyStarted and verifyProgress switch to
 * the Verifying phase; completed or failed announce the ending, and finished closes the reading
 * and hands over the summary. completed resets logRowCount to 0, and both completed and failed
 * clear transferRunning.
 */
#include "engine/RunReporter.h"

#include <algorithm>

#include "config/Settings.h"
#include "config/TextLookup.h"
#include "platform/LocalTime.h"

namespace vesk::engine {

RunReporter::RunReporter(TransferJob& job, TransferObserver& observer, const EngineEnvironment& environment)
    : job_(job), observer_(observer), environment_(environment) {}

void RunReporter::row(std::string_view key, std::string_view section, std::uint64_t sector, int systemError,
                      std::vector<std::pair<std::string, std::string>> values) {
    state_.currentSector = sector;
    state_.sectorText = std::to_string(sector);
    state_.eventTimeText = platform::formatTimeOfDay(environment_.now());
    // The observer gets the count before the increment, so the first row is numbered 0.
    observer_.onLogRow({state_.logRowCount, std::string(key), section, state_.sectorText, state_.eventTimeText,
                        systemError, std::move(values)});
    ++state_.logRowCount;
}

void RunReporter::logStarted() {
    state_.eventTimeText = platform::formatTimeOfDay(environment_.now());
    // The started row is made here rather than through row, so it leaves currentSector and
    // sectorText as they were.
    observer_.onLogRow({state_.logRowCount, "IDS_STARTED", config::kProductSection, "0", state_.eventTimeText, 0});
    ++state_.logRowCount;
    for (const MessageText& note : job_.startRows) row(note.key, note.section, 0, 0, note.values);
    // The Copying phase begins only after every start row has gone to the observer.
    progress_.begin(RunPhase::Copying, job_.shape.bytesToMove());
}

void RunReporter::logFailure(std::string_view key, std::string_view section, std::uint64_t sector, int systemError) {
    row(key, section, sector, systemError);
    // Only failure rows are counted here; sectors written with the fill pattern are counted apart,
    // by noteFilled.
    ++state_.summary.failureRows;
}

void RunReporter::noteFilled(std::uint64_t firstSector, std::uint64_t sectors) {
    RunSummary& summary = state_.summary;
    // The first sector is kept from the first call with filled sectors, not the lowest: (100, 8)
    // then (40, 2) gives first 100, last 107 and 10 sectors.
    if (summary.filledSectors == 0) summary.firstFilledSector = firstSector;
    summary.filledSectors += sectors;
    summary.lastFilledSector = std::max(summary.lastFilledSector, firstSector + sectors - 1);
}

void RunReporter::noteDamage(std::uint64_t firstSector, std::uint64_t sectors, SectorDamage damage) {
    damage_.add(firstSector, sectors, damage);
}

void RunReporter::trackSectors(SectorStates states, std::unique_ptr<MapJournal> journal) {
    sectors_ = std::move(states);
    journal_ = std::move(journal);
}

void RunReporter::noteSectors(std::uint64_t firstSector, std::uint64_t sectors, SectorState state) {
    // Without trackSectors, sector states are not kept and the call does nothing.
    if (!sectors_) return;
    sectors_->set(firstSector, sectors, state);
    // The journal is ticked after every change, with the whole state.
    if (journal_) journal_->tick(*sectors_);
}

// True when there is nothing to save, so only a failed save gives false.
bool RunReporter::saveJournal() { return !sectors_ || !journal_ || journal_->save(*sectors_); }

void RunReporter::progress(std::uint64_t position) {
    position_.store(position, std::memory_order_relaxed);
    const RunShape& shape = job_.shape;
    // A compressed or packed restore counts its progress in bytes of the image file read.
    progress_.advance(shape.movesByImageFile() ? std::min(position, shape.bytesToMove())
                                               : std::min(reachedBytes_, shape.bytesToMove()));
}

void RunReporter::verifyStarted(std::uint64_t totalBytes) {
    verifyRow("IDS_VERIFY_STARTED", 0, 0);
    progress_.begin(RunPhase::Verifying, totalBytes);
    // The position restarts at 0 for the verification pass.
    position_.store(0, std::memory_order_relaxed);
}

void RunReporter::verifyRow(std::string_view key, std::uint64_t sector, int systemError) {
    // The run's own position stays where the copy ended: its completion row carries it.
    const std::uint64_t copied = state_.currentSector;
    row(key, config::kProductSection, sector, systemError);
    state_.currentSector = copied;
    state_.sectorText = std::to_string(copied);
}

void RunReporter::verifyProgress(std::uint64_t comparedBytes, std::uint64_t totalBytes) {
    // A zero total is skipped, which keeps the division below from dividing by zero.
    if (totalBytes == 0) return;
    progress_.advance(comparedBytes);
    // Where the pass stands, in the copy's own measure: a sector, or a compressed restore's
    // position in its image.
    const RunShape& shape = job_.shape;
    const double share = static_cast<double>(comparedBytes) / static_cast<double>(totalBytes);
    // Example: 4096 bytes compared with 512-byte sectors gives sector 7; 100 bytes gives 0, raised
    // to 1, so sector 0. For an image file, half compared of a 10 MB file gives 5 MB.
    const std::uint64_t position =
        shape.movesByImageFile()
            ? static_cast<std::uint64_t>(share * static_cast<double>(shape.imageFileBytes))
            : std::max<std::uint64_t>(comparedBytes / std::max<std::uint64_t>(1, shape.bytesPerSector), 1) - 1;
    position_.store(position, std::memory_order_relaxed);
}

void RunReporter::setPosition(std::uint64_t position) {
    position_.store(position, std::memory_order_relaxed);
    state_.currentSector = position;
    state_.sectorText = std::to_string(position);
}

void RunReporter::timer(bool running) { observer_.onElapsedTimer(running); }

void RunReporter::message(std::string_view key) {
    observer_.onMessage({std::string(key), config::kProductSection, {}, {}});
}

void RunReporter::literalMessage(std::string_view text) {
    observer_.onMessage({{}, config::kProductSection, std::string(text), {}});
}

void RunReporter::completed() {
    RunSummary& summary = state_.summary;
    summary.outcome = RunOutcome::Completed;
    // The completion row of a sector copy stands after its last sector; a compressed restore's
    // at the position of its last record.
    const bool transferLoop = !job_.shape.movesByImageFile();
    if (transferLoop) state_.currentSector = job_.shape.totalSectors;
    // The window's log says nothing of filled sectors (the user asked for them); failures it names.
    const bool exact = summary.failureRows == 0 && summary.verifiedOrNotAsked();
    timer(false);
    if (summary.verify == VerifyResult::Matches) row("IDS_VERIFY_MATCHES", config::kProductSection, state_.currentSector, 0);
    if (summary.verify == VerifyResult::Stopped) row("IDS_VERIFY_STOPPED", config::kProductSection, state_.currentSector, 0);
    if (summary.verify == VerifyResult::Differs) {
        // Written, but not as it should be: no completion.
        row("IDS_VERIFY_MISMATCH", config::kProductSection, state_.currentSector, 0,
            {{"count", std::to_string(summary.differingUnits)}});
        // A mismatch clears the running flag and row count like a completion, but writes no
        // completion row, message or completion date.
        job_.transferRunning = 0;
        state_.logRowCount = 0;
        observer_.onMessage({"IDS_VERIFY_MISMATCH_MESSAGE", config::kProductSection, {},
                             {{"count", std::to_string(summary.differingUnits)}}});
        return;
    }
    row(summary.failureRows == 0 ? "IDS_COMPLETED" : "IDS_COMPLETED_ERRORS", config::kProductSection,
        state_.currentSector, 0);
    job_.transferRunning = 0;
    state_.logRowCount = 0;
    // Only a run without failures, and checked when a check was asked for, counts as the last
    // completed operation.
    if (transferLoop && exact) config::RecordCompletionDate(environment_.settingsFilePath, environment_.now());
    const OperationKind kind = job_.shape.operation;
    std::string key = kind == OperationKind::Clone   ? "IDS_CLONECOMPLETE"
                      : kind == OperationKind::Image ? "IDS_IMAGECOMPLETE"
                                                     : "IDS_RESTORECOMPLETE";
    MessageText shown{key, config::kProductSection, {}, {}};
    if (summary.failureRows != 0) {
        // For example "IDS_CLONECOMPLETE_ERRORS", filled in with the failure and filled-sector
        // counts.
        shown.key = key + "_ERRORS";
        shown.values = {{"failed", std::to_string(summary.failureRows)},
                        {"filled", std::to_string(summary.filledSectors)}};
    }
    // The verification's result rides on the same message as a second key, not as a message of its
    // own.
    if (summary.verify == VerifyResult::Matches) shown.appendKey = "IDS_VERIFY_MATCHES_MESSAGE";
    if (summary.verify == VerifyResult::Stopped) shown.appendKey = "IDS_VERIFY_STOPPED_MESSAGE";
    observer_.onMessage(shown);
}

void RunReporter::failed(RunOutcome outcome) {
    state_.summary.outcome = outcome;
    timer(false);
    job_.transferRunning = 0;
    switch (outcome) {
        // These two outcomes are shown as literal English text; the others go by text key.
        case RunOutcome::HeaderWriteFailed: literalMessage("Writing information to image fails"); break;
        case RunOutcome::ExtractFailed: literalMessage("Failed to extract"); break;
        case RunOutcome::Fat32Limit: message("IDS_FAT32"); break;
        case RunOutcome::ImageIncomplete:
            // When an unfinished image file was left behind, the IDS_IMAGE_LEFT message below
            // takes the place of this one.
            if (state_.summary.unfinishedImageLeft.empty()) message("IDS_IMAGE_INCOMPLETE");
            break;
        case RunOutcome::FlushFailed: message("IDS_FLUSH_FAIL"); break;
        case RunOutcome::DestinationFailed: message("IDS_DEST_WRITE_FAIL"); break;
        case RunOutcome::PastDiskEnd: message("IDS_RESTORE_PAST_END"); break;
        case RunOutcome::OutOfResources: message("IDS_NO_RESOURCES"); break;
        // Completed and Stopped show no failure message here.
        case RunOutcome::Completed:
        case RunOutcome::Stopped: break;
    }
    // Said only where it is true: a folder that allows no removal keeps the unfinished file.
    if (!state_.summary.unfinishedImageLeft.empty())
        observer_.onMessage({"IDS_IMAGE_LEFT", config::kProductSection, {}, {{"path", state_.summary.unfinishedImageLeft}}});
}

void RunReporter::finished(RunOutcome outcome) {
    state_.summary.outcome = outcome;
    // The reading keeps its last counts and only its phase becomes Ended, so a reader sees the
    // final totals.
    progress_.end();
    observer_.onFinished(state_.summary);
}

}  // namespace vesk::engine
