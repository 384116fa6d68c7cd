#pragma once

#include <functional>
#include <string>

#include "engine/Checkpoint.h"
#include "engine/TransferJob.h"
#include "tools/cli/CliJob.h"
#include "tools/cli/CliOptions.h"

namespace vesk::cli {

// convert IN OUT is an image run whose source is the disk IN holds: our raw or compressed image,
// a plain one, or a plain one packed by a compressor. OUT is a new file in the kind the options
// ask for (--compress, --plain, else our raw format); nothing is converted into its own kind.
CliPlan planConvert(const CliOptions& options);

// Puts the disk IN holds in place of the file openPlannedHandles opened. A read of it that fails
// (a damaged record, a cut stream) stops the run, so that no OUT stands with a hole in it, and
// says why in `readProblem` (which must outlive the run). False, with the reason in `problem`,
// when IN cannot be opened.
bool openConvertSource(const CliPlan& planned, engine::TransferJob& job, engine::Checkpoint& checkpoint,
                       std::string& problem, std::string& readProblem);

// IN's map, beside OUT: the sectors the disk never gave stay marked. False, with errno, when
// it could not be written; true when IN has none.
bool carryMapOver(const std::string& in, const std::string& out);

}  // namespace vesk::cli
