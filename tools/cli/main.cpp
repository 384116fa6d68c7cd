// vesk-cli: the transfer engine without the window, for scripts, tests and benchmarks.

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "config/Settings.h"
#include "engine/Checkpoint.h"
#include "engine/TransferEngine.h"
#include "platform/ProgramPaths.h"
#include "disks/LinuxDiskFacts.h"
#include "tools/cli/CliJob.h"
#include "tools/cli/DiskLabels.h"
#include "tools/cli/CliObserver.h"
#include "tools/cli/CliOptions.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailureRows = 1;
constexpr int kExitStoppedEarly = 2;
constexpr int kExitUsage = 64;
constexpr int kExitInterrupted = 130;

// Ctrl-C and SIGTERM become a stop request at the engine's checkpoint, so that handles close
// and nothing is left half-written mid-unit.
std::thread watchSignals(vesk::engine::Checkpoint& checkpoint, sigset_t signals) {
    return std::thread([&checkpoint, signals] {
        int received = 0;
        if (sigwait(&signals, &received) == 0 && received != SIGUSR1) checkpoint.requestStop();
    });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vesk;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    cli::ParseResult parsed = cli::parseArguments(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "vesk-cli: %s\n\n%s", parsed.error.c_str(), cli::usageText());
        return kExitUsage;
    }
    const cli::CliOptions& options = *parsed.options;
    if (options.command == cli::Command::Help) {
        std::fputs(cli::usageText(), stdout);
        return kExitCompleted;
    }

    disks::LinuxDiskFacts diskFacts;
    if (options.command == cli::Command::List) {
        std::fputs(cli::formatDiskList(diskFacts).c_str(), stdout);
        return kExitCompleted;
    }
    cli::CliOptions resolved = options;
    for (std::string* argument : {&resolved.source, &resolved.destination}) {
        auto path = cli::resolveDiskArgument(*argument, diskFacts);
        if (!path) {
            std::fprintf(stderr, "vesk-cli: no disk is labelled '%s' (see vesk-cli list)\n", argument->c_str());
            return kExitUsage;
        }
        *argument = *path;
    }

    const std::string programDirectory = platform::programDirectory();
    const std::string languageFile = programDirectory + "/Lang/English.ini";
    engine::TransferJob job;
    if (auto problem = cli::prepareJob(resolved, job, languageFile)) {
        std::fprintf(stderr, "vesk-cli: %s\n", problem->c_str());
        return kExitUsage;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    engine::Checkpoint checkpoint;
    std::thread watcher = watchSignals(checkpoint, signals);

    std::uint64_t totalBytes = job.operationKind == engine::OperationKind::Restore && job.imageIsCompressed == 1
                                   ? job.chunkCount
                                   : job.totalSectors * job.bytesPerSector;
    cli::CliObserver observer(languageFile, totalBytes, ::isatty(STDERR_FILENO) == 1);
    engine::EngineEnvironment environment;
    environment.settingsFilePath = programDirectory + "/" + std::string(config::kSettingsFileName);
    engine::TransferEngine engine(job, observer, checkpoint, environment);
    engine.start();
    engine::RunOutcome outcome = engine.run();

    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();

    switch (outcome) {
        case engine::RunOutcome::Completed:
            return engine.state().failureRows == 0 ? kExitCompleted : kExitFailureRows;
        case engine::RunOutcome::Stopped:
            std::fputs("vesk-cli: stopped\n", stderr);
            return kExitInterrupted;
        default:
            return kExitStoppedEarly;
    }
}
