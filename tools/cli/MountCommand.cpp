#include "tools/cli/MountCommand.h"

#include <cstdio>

#include "explore/ImageMount.h"
#include "tools/cli/ExitStatus.h"

namespace vesk::cli {

int runMount(const CliOptions& options) {
    const explore::MountOutcome outcome = explore::mountImage(options.source, options.destination);
    if (!outcome.mounted) {
        std::fprintf(stderr, "vesk-cli: cannot mount %s: %s\n", options.source.c_str(), outcome.problem.c_str());
        return kExitFailed;
    }
    if (!outcome.warning.empty())
        std::fprintf(stderr, "vesk-cli: warning: %s; only %s/disk is there\n", outcome.warning.c_str(),
                     options.destination.c_str());
    std::fprintf(stderr, "vesk-cli: %s is mounted read-only at %s (vesk-cli unmount %s ends it)\n",
                 options.source.c_str(), options.destination.c_str(), options.destination.c_str());
    return kExitCompleted;
}

int runUnmount(const CliOptions& options) {
    std::string problem;
    if (!explore::unmountImage(options.source, problem)) {
        std::fprintf(stderr, "vesk-cli: cannot unmount %s: %s\n", options.source.c_str(), problem.c_str());
        return kExitFailed;
    }
    return kExitCompleted;
}

}  // namespace vesk::cli
