#pragma once

#include <cstdint>
#include <vector>

#include "engine/Checkpoint.h"
#include "engine/PatternBuffer.h"
#include "engine/RunReporter.h"
#include "engine/RunSummary.h"
#include "engine/SectorStates.h"
#include "engine/TransferJob.h"
#include "platform/AlignedBuffer.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

// The passes of a rescue after the first one, over what the map does not mark copied, in GNU
// ddrescue's order: copy the areas never tried (skipped, or left by an earlier run) unit by unit;
// trim each failed unit sector by sector from both edges up to its first unreadable sector; scrape
// the rest of it sector by sector; then read the unreadable sectors again, once per retry. So
// every good area is copied before a sector known to be bad is read again, and no sector is read
// more than once plus the retries. The map's states move only forward (a sector once copied is
// never read again), which makes the result the same whatever the first pass skipped.
//
// Sectors still unreadable at the end get the fill pattern (a clone) or zeros (an image) and a row
// per run of adjacent sectors, in sector order.
class RescuePasses {
public:
    struct Layout {
        std::uint64_t bytesPerSector = 0;
        std::uint64_t unitSectors = 0;
        bool image = false;  // the copy is an image: unreadable sectors are zeros, and any failed write ends it
    };

    // `destination` takes sectors at their offsets on the source.
    RescuePasses(platform::IoHandle& source, platform::IoHandle& destination, const Layout& layout, TransferJob& job,
                 Checkpoint& checkpoint, RunReporter& reporter)
        : source_(source), destination_(destination), layout_(layout), job_(job), checkpoint_(checkpoint),
          reporter_(reporter) {}

    // Completed once every pass is done and every unreadable sector was filled and logged;
    // Stopped at the checkpoint; DestinationFailed or ImageIncomplete when the copy cannot hold
    // what was read. The map (the reporter's) says at every moment what was copied.
    RunOutcome run();

private:
    enum class Read { Copied, Unreadable, Stopped, WriteEnded };

    Read copyNonTried();
    Read trim();
    Read scrape();
    Read retry();
    RunOutcome fillUnreadable();
    // Reads `sectors` from `first` and writes them; the map is set to Finished, or to
    // `onFailure`, by the outcome.
    Read transfer(std::uint64_t first, std::uint64_t sectors, SectorState onFailure);
    // One sector alone into `into`; one that fails is marked unreadable.
    Read readSector(std::uint64_t sector, std::byte* into);
    // Sectors from `at` towards `end`, alone; `at` ends past the last one read. With
    // `untilFailure` it stops after the first that fails.
    Read readForward(std::uint64_t& at, std::uint64_t end, bool untilFailure);
    // Writes sectors that read and marks them copied.
    bool keep(std::uint64_t first, std::uint64_t sectors, const std::byte* from);
    bool writeOut(std::uint64_t first, std::span<const std::byte> bytes);
    SectorStates& states() { return *reporter_.sectorStates(); }

    platform::IoHandle& source_;
    platform::IoHandle& destination_;
    Layout layout_;
    TransferJob& job_;
    Checkpoint& checkpoint_;
    RunReporter& reporter_;
    platform::AlignedBuffer buffer_;
    std::size_t bufferBytes_ = 0;
    int lastReadError_ = 0;
    RunOutcome writeEnded_ = RunOutcome::Completed;
};

}  // namespace vesk::engine
