#pragma once

#include "tools/cli/CliOptions.h"

namespace vesk::cli {

// vesk-cli mount IMG DIR: 0 mounted, 2 not (the reason printed). Must run before anything starts
// a thread in this process: the image's server is a fork of it.
int runMount(const CliOptions& options);
// vesk-cli unmount DIR: 0 unmounted and its server ended, 2 not.
int runUnmount(const CliOptions& options);

}  // namespace vesk::cli
