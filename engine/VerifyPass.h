#pragma once

#include <memory>

#include "engine/Checkpoint.h"
#include "engine/EngineEnvironment.h"
#include "engine/RunReporter.h"
#include "engine/RunSummary.h"
#include "engine/TransferJob.h"
#include "engine/VerifySides.h"

namespace vesk::engine {

// Reads the copy back once it is flushed and compares it, unit by unit, with what it was made
// from: a cloned disk with its source, an image with the source disk (a compressed one record by
// record, unpacked), a restored disk with the image. The copy is read from the storage, not from
// the page cache; both sides are read ahead on threads of their own while the units are
// compared. Units the source could not give during the copy are left out. Each unit that
// differs, or that either side cannot give now, is a row with its first sector.
class VerifyPass {
public:
    VerifyPass(TransferJob& job, Checkpoint& checkpoint, RunReporter& reporter, const EngineEnvironment& environment)
        : job_(job), checkpoint_(checkpoint), reporter_(reporter), environment_(environment) {}

    // Matches, Differs (summary.differingUnits counts the rows) or Stopped. Throws when memory
    // or a thread cannot be had, after its threads have stopped.
    VerifyResult run();

private:
    // What the copy was made from, and the copy, as sides of the comparison.
    std::unique_ptr<Side> expectedSide(const UnitGrid& grid);
    std::unique_ptr<Side> actualSide(platform::IoHandle& copy, const UnitGrid& grid);

    TransferJob& job_;
    Checkpoint& checkpoint_;
    RunReporter& reporter_;
    const EngineEnvironment& environment_;
};

}  // namespace vesk::engine
