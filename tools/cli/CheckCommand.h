#pragma once

#include "tools/cli/CliOptions.h"

namespace vesk::cli {

// vesk-cli check IMG [--hash]: 0 whole, 1 damaged or with sectors its map marks as never read,
// 64 not an image or not readable.
int runCheck(const CliOptions& options);

}  // namespace vesk::cli
