#pragma once

#include <optional>
#include <string>

#include "engine/TransferJob.h"
#include "tools/cli/CliOptions.h"

namespace vesk::cli {

// Checks the paths the way the pages check a choice, fills the job and opens both handles.
// Returns the problem in one line when the input cannot be used; nothing has been written then.
std::optional<std::string> prepareJob(const CliOptions& options, engine::TransferJob& job,
                                      const std::string& languageFilePath);

}  // namespace vesk::cli
