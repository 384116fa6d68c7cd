#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/DamageMap.h"
#include "engine/EngineEnvironment.h"
#include "engine/MapJournal.h"
#include "engine/RunProgress.h"
#include "engine/RunState.h"
#include "engine/SectorStates.h"
#include "engine/TransferJob.h"
#include "engine/TransferObserver.h"

namespace vesk::engine {

// What both loops tell the face, in one place: rows with their sector and time, messages and the
// end of the run pushed, where the run stands kept for the face to read. It keeps the run's state and counts.
class RunReporter {
public:
    RunReporter(TransferJob& job, TransferObserver& observer, const EngineEnvironment& environment);

    // The start row; the copy's progress starts from nothing.
    void logStarted();
    // A failure row for `sector`; `systemError` is the errno of the read or write behind it.
    void logFailure(std::string_view key, std::string_view section, std::uint64_t sector, int systemError);
    // Sectors written with the fill pattern: no row, but they count against an exact copy.
    void noteFilled(std::uint64_t firstSector, std::uint64_t sectors);
    // Sectors of the source that were not copied as they are, for the map of the damage.
    void noteDamage(std::uint64_t firstSector, std::uint64_t sectors, SectorDamage damage);

    // The data handled in order so far, in bytes from the start of the data: a run that ends
    // early has not reached what lies beyond.
    void noteReached(std::uint64_t bytes) { reachedBytes_ = bytes; }
    std::uint64_t reachedBytes() const { return reachedBytes_; }

    // Progress after the unit or record at `position`.
    void progress(std::uint64_t position);
    // Where the compressed restore stands: its read position in the image file.
    void setPosition(std::uint64_t position);

    // The verify pass: its start row (progress starts again from nothing, of `totalBytes` to
    // compare), a row for a unit that differs or cannot be read back, and how far it has compared.
    void verifyStarted(std::uint64_t totalBytes);
    void verifyRow(std::string_view key, std::uint64_t sector, int systemError);
    void verifyProgress(std::uint64_t comparedBytes, std::uint64_t totalBytes);

    void timer(bool running);
    void message(std::string_view key);
    void literalMessage(std::string_view text);

    // The end of a run whose every unit was moved and flushed: the completion row, "100%", the
    // date of a completed operation and the completion message; exact or not by the counts.
    void completed();
    // The message of a run that did not complete (none for a stop), after its handles are
    // settled: an unfinished image that stays is named.
    void failed(RunOutcome outcome);
    void finished(RunOutcome outcome);

    // Where the run stands (the sector or record position of its latest progress), readable from
    // any thread: the rows of a pause carry it.
    std::uint64_t position() const { return position_.load(std::memory_order_relaxed); }

    // {phase, bytes done, bytes to move}, readable from any thread.
    const RunProgress& runProgress() const { return progress_; }

    const DamageMap& damage() const { return damage_; }

    // A rescue (clone, raw image) keeps the state of every source sector, and may keep it in
    // files as it goes; every change of a sector's state comes through noteSectors.
    void trackSectors(SectorStates states, std::unique_ptr<MapJournal> journal);
    void noteSectors(std::uint64_t firstSector, std::uint64_t sectors, SectorState state);
    // Writes the journal now (after a stop, say); true when there is none.
    bool saveJournal();
    SectorStates* sectorStates() { return sectors_ ? &*sectors_ : nullptr; }
    const SectorStates* sectorStates() const { return sectors_ ? &*sectors_ : nullptr; }

    const RunState& state() const { return state_; }
    RunState& state() { return state_; }

private:
    void row(std::string_view key, std::string_view section, std::uint64_t sector, int systemError,
             std::vector<std::pair<std::string, std::string>> values = {});

    TransferJob& job_;
    TransferObserver& observer_;
    const EngineEnvironment& environment_;
    RunState state_;
    DamageMap damage_;
    std::optional<SectorStates> sectors_;
    std::unique_ptr<MapJournal> journal_;
    std::atomic<std::uint64_t> position_{0};
    RunProgress progress_;
    std::uint64_t reachedBytes_ = 0;  // the worker's, read once the run is over
};

}  // namespace vesk::engine
