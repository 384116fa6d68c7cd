/*
 * Carries out the mount and unmount commands, writes their messages to stderr and turns their
 * results into exit statuses. runMount mounts the image and, with --open, opens each file system
 * found under the mount folder, printing each opened folder on stdout. runUnmount refuses when no
 * image server is at the folder, closes the file systems before unmounting the image, and leaves
 * the image mounted if any file system could not be closed.
 */
#include "tools/cli/MountCommand.h"

#include <cstdio>

#include "explore/ImageMount.h"
#include "explore/OpenedFileSystems.h"
#include "platform/Folders.h"
#include "tools/cli/ExitStatus.h"

namespace vesk::cli {

int runMount(const CliOptions& options, explore::FileSystemOpener& opener) {
    const explore::MountOutcome outcome = explore::mountImage(options.source, options.destination);
    if (!outcome.mounted) {
        std::fprintf(stderr, "vesk-cli: cannot mount %s: %s\n", options.source.c_str(), outcome.problem.c_str());
        return kExitFailed;
    }
    // A warning still counts as mounted; the message tells the user that only the disk file is at
    // the folder.
    if (!outcome.warning.empty())
        std::fprintf(stderr, "vesk-cli: warning: %s; only %s/disk is there\n", outcome.warning.c_str(),
                     options.destination.c_str());
    std::fprintf(stderr, "vesk-cli: %s is mounted read-only at %s (vesk-cli unmount %s ends it)\n",
                 options.source.c_str(), options.destination.c_str(), options.destination.c_str());
    // Without --open the run is complete once the image is mounted.
    if (!options.open) return kExitCompleted;

    int status = kExitCompleted;
    const auto opened = explore::openFileSystems(options.destination, opener);
    for (const explore::OpenedFileSystem& fileSystem : opened) {
        if (fileSystem.folder.empty()) {
            std::fprintf(stderr, "vesk-cli: cannot open the %s file system of %s/%s: %s\n", fileSystem.type.c_str(),
                         options.destination.c_str(), fileSystem.partition.c_str(), fileSystem.problem.c_str());
            // One file system that fails lowers the status to not-exact, but the remaining ones
            // are still tried.
            status = kExitNotExact;
            continue;
        }
        std::fprintf(stderr, "vesk-cli: the %s file system of %s/%s is open read-only at %s\n",
                     fileSystem.type.c_str(), options.destination.c_str(), fileSystem.partition.c_str(),
                     fileSystem.folder.c_str());
        // Only opened folders go to stdout, one a line, so a script can read them apart from the
        // stderr messages.
        std::printf("%s\n", fileSystem.folder.c_str());
    }
    // Finding no file system is reported but leaves the status at completed.
    if (opened.empty()) std::fputs("vesk-cli: no partition holds a file system to open\n", stderr);
    std::fflush(stdout);
    return status;
}

int runUnmount(const CliOptions& options, explore::FileSystemOpener& opener) {
    std::string problem;
    // A value of zero or less is taken as no server at the folder; the resolved path is printed so
    // a relative argument shows where it was looked for.
    if (explore::imageServerAt(options.source) <= 0) {
        std::fprintf(stderr, "vesk-cli: cannot unmount %s: no image is mounted at %s\n", options.source.c_str(),
                     platform::resolvedPath(options.source).c_str());
        return kExitFailed;
    }
    // File systems first: each holds its loop device, and each loop device a file of the image.
    const auto problems = explore::closeFileSystems(options.source, opener);
    for (const std::string& left : problems) std::fprintf(stderr, "vesk-cli: %s\n", left.c_str());
    if (!problems.empty()) {
        std::fprintf(stderr, "vesk-cli: %s stays mounted\n", options.source.c_str());
        return kExitFailed;
    }
    if (!explore::unmountImage(options.source, problem)) {
        std::fprintf(stderr, "vesk-cli: cannot unmount %s: %s\n", options.source.c_str(), problem.c_str());
        return kExitFailed;
    }
    return kExitCompleted;
}

}  // namespace vesk::cli
