#pragma once

#include "explore/FileSystemOpener.h"
#include "tools/cli/CliOptions.h"

namespace vesk::cli {

// vesk-cli mount IMG DIR [--open]: 0 mounted (and with --open every file system found mounted,
// their folders printed on standard output, one a line), 1 mounted but a file system could not
// be (named), 2 not mounted (the reason printed). Must run before anything starts a thread in
// this process: the image's server is a fork of it.
int runMount(const CliOptions& options, explore::FileSystemOpener& opener);
// vesk-cli unmount DIR: its file systems and loop devices, then the image: 0 all gone and the
// server ended, 2 not (the reason printed; what could not be undone stays).
int runUnmount(const CliOptions& options, explore::FileSystemOpener& opener);

}  // namespace vesk::cli
