// vesk-cli: the transfer engine without the window, for scripts, tests and benchmarks.

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "config/Language.h"
#include "config/ProgramFiles.h"
#include "config/Settings.h"
#include "disks/DamagedFiles.h"
#include "disks/DiskList.h"
#include "disks/Enumeration.h"
#include "disks/LinuxDiskFacts.h"
#include "disks/UsedSpace.h"
#include "explore/DirectFileSystemOpener.h"
#include "engine/Checkpoint.h"
#include "engine/ContentHash.h"
#include "engine/ImageFacts.h"
#include "engine/PaddedLastSector.h"
#include "engine/PlannedHandles.h"
#include "engine/RunLog.h"
#include "engine/TransferEngine.h"
#include "filesystems/DiskSurvey.h"
#include "platform/DeviceAccess.h"
#include "platform/Folders.h"
#include "platform/ProgramPaths.h"
#include "platform/RawDisk.h"
#include "platform/StorageProbe.h"
#include "platform/StopSignals.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"
#include "platform/Terminal.h"
#include "tools/cli/CheckCommand.h"
#include "tools/cli/CliJob.h"
#include "tools/cli/CliObserver.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/ConvertCommand.h"
#include "tools/cli/DiskLabels.h"
#include "tools/cli/JsonLines.h"
#include "tools/cli/MountCommand.h"
#include "tools/cli/OutputPaths.h"
#include "tools/cli/PartitionList.h"
#include "tools/cli/PeriodicProgress.h"
#include "tools/cli/RescueMap.h"
#include "tools/cli/ProgressLine.h"
#include "tools/cli/WriteTarget.h"
#include "udisks/UDisksFileSystemOpener.h"
#include "udisks/UDisksOpener.h"

namespace {

using namespace vesk;

// The process's exit codes: 0 is a completed exact run with every extra written; 1 is a completed
// run that is not exact or lacks its log, map or list; 2 is a failure; 64 is a refusal or usage
// error; 130 is a run ended by a stop signal, as a shell reports a process ended by SIGINT.
constexpr int kExitCompleted = 0;
constexpr int kExitNotExact = 1;
constexpr int kExitFailed = 2;
constexpr int kExitUsage = 64;
constexpr int kExitInterrupted = 130;

// Before a disk is overwritten the user sees which one it is and says yes; a script says --yes.
bool confirmOverwrite(const cli::CliOptions& options, const platform::StorageProbe& destination,
                      disks::DiskFactsSource& diskFacts) {
    // With --yes, or for a file or any other destination that is no block device, there is no
    // question and the disk is not even described.
    if (options.yes || destination.kind != platform::StorageProbe::Kind::BlockDevice) return true;
    const std::string disk = cli::describeDisk(destination, diskFacts);
    // Without a terminal on standard input nobody can answer, so the run is refused rather than
    // left waiting on a read that a script never satisfies.
    if (!platform::isTerminal(platform::Stream::Input)) {
        std::fprintf(stderr, "vesk-cli: %s would be overwritten; give --yes to do so without a question\n",
                     disk.c_str());
        return false;
    }
    std::fprintf(stderr, "vesk-cli: everything on %s will be overwritten.\nType yes to go on: ", disk.c_str());
    // The prompt ends without a newline, so stderr is flushed before the read to make sure it
    // shows.
    std::fflush(stderr);
    auto answer = platform::readInputLine();
    // Only these three spellings go on; "y", an empty line or the end of input (no line at all)
    // counts as no.
    if (answer && (*answer == "yes" || *answer == "YES" || *answer == "Yes")) return true;
    std::fputs("vesk-cli: not confirmed; nothing was written\n", stderr);
    return false;
}

void printVerifyOutcome(const engine::RunSummary& summary) {
    // The compared byte count is printed for every verification that was asked for, also one that
    // differed or was stopped.
    if (summary.verify != engine::VerifyResult::NotAsked)
        std::fprintf(stderr, "vesk-cli: the verification compared %llu bytes in %.3f s\n",
                     static_cast<unsigned long long>(summary.verifiedBytes), summary.verifySeconds);
    if (summary.verify == engine::VerifyResult::Differs)
        std::fprintf(stderr, "vesk-cli: reading the copy back found %llu units that differ or cannot be read (the rows above name them)\n",
                     static_cast<unsigned long long>(summary.differingUnits));
    if (summary.verify == engine::VerifyResult::Stopped)
        std::fputs("vesk-cli: the copy is written, but its verification was stopped: it was not checked to the end\n", stderr);
}

// A destination the system uses is refused unless --force; with it, the user is warned, and the
// open checks again (a disk still in use then is refused all the same).
bool allowDestinationUse(const cli::CliOptions& options, const engine::JobPlan& plan,
                         const platform::StorageProbe& destination) {
    // The run is refused only when the plan recorded a use of the destination and inUseRefusal
    // still finds one now; either check alone lets it pass.
    const auto refusal = engine::inUseRefusal(destination);
    if (!plan.destinationUse.any() || !refusal) return true;
    // A suffix appended to the refusal's own detail, empty when the running system does not stand
    // on the disk.
    const char* system = plan.destinationUse.runningSystem() ? " (the running system stands on it)" : "";
    if (!options.force) {
        std::fprintf(stderr,
                     "vesk-cli: %s%s; unmount it first (--force goes past this, but a disk still in use when it is "
                     "opened is refused all the same)\n",
                     refusal->detail.c_str(), system);
        return false;
    }
    std::fprintf(stderr, "vesk-cli: warning: %s%s; it is not written while it is in use\n", refusal->detail.c_str(),
                 system);
    return true;
}

// The two reports are independent and each prints only when its count is above zero, so a
// completed run that is inexact only because an extra went missing prints nothing here.
void printNotExact(const engine::RunSummary& summary) {
    if (summary.failureRows > 0)
        std::fprintf(stderr, "vesk-cli: %u reads or writes failed (the rows above name them)\n", summary.failureRows);
    if (summary.filledSectors > 0)
        std::fprintf(stderr,
                     "vesk-cli: %llu sectors were written with the fill pattern, from sector %llu to sector %llu\n",
                     static_cast<unsigned long long>(summary.filledSectors),
                     static_cast<unsigned long long>(summary.firstFilledSector),
                     static_cast<unsigned long long>(summary.lastFilledSector));
}


// "HASH  PATH", as sha256sum prints it: of an image's data, or of a disk's whole sectors.
int printHash(const std::string& argument, disks::DiskFactsSource& diskFacts) {
    // The argument may be a label from vesk-cli list or a path; an unknown label is a usage error.
    auto path = cli::resolveDiskArgument(argument, diskFacts);
    if (!path) {
        std::fprintf(stderr, "vesk-cli: no disk is labelled '%s' (see vesk-cli list)\n", argument.c_str());
        return kExitUsage;
    }
    const platform::StorageProbe probe = platform::probeStorage(*path);
    // Only the Other kind is refused here; devices and regular files go on to be opened for
    // reading.
    if (probe.kind == platform::StorageProbe::Kind::Other) {
        std::fprintf(stderr, "vesk-cli: cannot hash %s: not a disk or a file\n", path->c_str());
        return kExitUsage;
    }
    auto handle = platform::openDiskPath(*path, platform::kGenericRead);
    if (!handle) {
        std::fprintf(stderr, "vesk-cli: cannot open %s: %s\n", path->c_str(), platform::describeError(errno).c_str());
        return kExitUsage;
    }
    engine::ContentHash hash;
    // Only a regular file that readImageFacts recognizes is hashed as an image, over its data; a
    // block device is never taken for an image, and an unrecognized file is hashed as raw sectors.
    const bool image = probe.kind == platform::StorageProbe::Kind::RegularFile &&
                       engine::readImageFacts(*handle).kind != engine::ImageKind::Unknown;
    if (image) {
        hash = engine::hashImage(*handle);
    } else {
        // A file ending inside a sector is hashed as a run copies it: that sector padded with zeros.
        const std::uint64_t sector = probe.bytesPerSector != 0 ? probe.bytesPerSector : 512;
        // The size rounded up to whole sectors: a 1000-byte file with 512-byte sectors gives (1000
        // + 511) / 512 = 1 whole division of 1511, that is 2 sectors, 1024 bytes; a 1024-byte file
        // stays at 1024.
        const std::uint64_t bytes = (probe.sizeBytes + sector - 1) / sector * sector;
        std::unique_ptr<platform::IoHandle> disk = std::move(handle);
        // Only when rounding added bytes is the handle wrapped, so that the read past the file's
        // end yields zeros; in the 1000-byte case that is 24 of them.
        if (bytes > probe.sizeBytes) disk = std::make_unique<engine::PaddedLastSector>(std::move(disk), probe.sizeBytes, bytes);
        // An empty file or disk is not hashed: it gets an empty hex with a problem, which the
        // check below reports as a failure.
        hash = bytes == 0 ? engine::ContentHash{{}, "holds no data and is no image"} : engine::hashDisk(*disk, bytes);
    }
    // An empty hex is how every hash problem arrives here; it is a failed run (2), not a usage
    // error, since the path itself was accepted.
    if (hash.hex.empty()) {
        std::fprintf(stderr, "vesk-cli: %s: %s\n", path->c_str(), hash.problem.c_str());
        return kExitFailed;
    }
    // Two spaces between hash and path, the layout sha256sum uses for a file read in text mode.
    std::printf("%s  %s\n", hash.hex.c_str(), path->c_str());
    return kExitCompleted;
}

// Refuses a log or map path that would write over something the run needs or reaches.
bool outputPathsAllowed(const cli::CliOptions& options, const engine::JobPlan& plan,
                        const platform::StorageProbe& destination) {
    // The two paths are compared after resolvedPath, not as typed; either path left empty skips
    // this check.
    if (!options.logPath.empty() && !options.mapPath.empty() &&
        platform::resolvedPath(options.logPath) == platform::resolvedPath(options.mapPath)) {
        std::fprintf(stderr, "vesk-cli: the log and the map cannot be one file (%s); nothing was written\n",
                     options.logPath.c_str());
        return false;
    }
    // The log, the map and the damaged-files list are checked in that order and the first problem
    // refuses the run; an empty path means that output was not asked for.
    for (const auto& [what, path] : {std::pair{"log", options.logPath}, std::pair{"map", options.mapPath},
                                    std::pair{"damaged-files list", options.damagedFilesPath}}) {
        if (path.empty()) continue;
        if (auto problem = cli::outputPathProblem(what, path, plan, destination)) {
            std::fprintf(stderr, "vesk-cli: %s; nothing was written\n", problem->c_str());
            return false;
        }
    }
    return true;
}

void printOpenFailure(const engine::OpenFailure& failure) {
    // The role comes from the failure itself, so one message serves both ends of the run.
    const char* role = failure.destination ? "destination" : "source";
    // A disk that changed since it was chosen is reported first, then an in-use refusal, and only
    // then the system error of the open.
    if (!failure.changed.empty()) {
        std::fprintf(stderr,
                     "vesk-cli: the %s %s is no longer the disk that was chosen (%s changed); nothing was written\n",
                     role, failure.path.c_str(), failure.changed.c_str());
        return;
    }
    if (failure.refusal) {
        std::fprintf(stderr, "vesk-cli: %s; it is not written while in use, nothing was written\n",
                     failure.refusal->detail.c_str());
        return;
    }
    // A refusal of access gets its own wording around the described error; any other error is
    // printed as describeError gives it.
    const std::string reason = platform::accessRefused(failure.error, failure.path)
                                   ? "the system did not allow access to the disk (" +
                                         platform::describeError(failure.error) + ")"
                                   : platform::describeError(failure.error);
    std::fprintf(stderr, "vesk-cli: cannot open the %s %s: %s\n", role, failure.path.c_str(), reason.c_str());
}

// What became of the image of a run that did not complete: said only as it is.
void printUnfinishedImage(const engine::JobPlan& plan, const engine::RunSummary& summary, bool keptWithMap) {
    // The caller passes true when the image was being written in place or the engine reports the
    // unfinished image kept; then the map beside the image lets the same command go on.
    if (keptWithMap) {
        std::fprintf(stderr,
                     "vesk-cli: the unfinished image %s is kept; its map %s says what it lacks: the same command "
                     "goes on from there\n",
                     plan.imagePath.c_str(), engine::TransferEngine::damageMapPathFor(plan.imagePath).c_str());
        return;
    }
    // A removal that failed names the path left behind, which may differ from the planned image
    // path.
    if (!summary.unfinishedImageLeft.empty()) {
        std::fprintf(stderr, "vesk-cli: the unfinished image %s could not be removed; it is incomplete: delete it\n",
                     summary.unfinishedImageLeft.c_str());
        return;
    }
    // What now lies at the image path depends on whether the plan emptied an older image there
    // before the run began.
    const char* before = plan.emptyOlderImageFirst ? "was emptied for room at the start"
                                                   : "holds what it held before, if anything";
    std::fprintf(stderr, "vesk-cli: the unfinished image was removed; %s %s\n", plan.imagePath.c_str(), before);
}

int printList(const cli::CliOptions& options, disks::DiskFactsSource& diskFacts) {
    // Without --partitions only the disk list is printed, and that always counts as completed.
    if (!options.partitions) {
        std::fputs(cli::formatDiskList(diskFacts).c_str(), stdout);
        return kExitCompleted;
    }
    std::vector<std::string> paths;
    // A disk named on the command line limits the listing to it; otherwise every disk of a freshly
    // refreshed list is surveyed.
    if (!options.source.empty()) {
        auto path = cli::resolveDiskArgument(options.source, diskFacts);
        if (!path) {
            std::fprintf(stderr, "vesk-cli: no disk is labelled '%s' (see vesk-cli list)\n", options.source.c_str());
            return kExitUsage;
        }
        paths.push_back(*path);
    } else {
        disks::DiskList list;
        disks::RefreshDiskList(list, diskFacts);
        for (const auto& disk : list.disks()) paths.push_back(disk.deviceName);
    }
    int status = kExitCompleted;
    for (const std::string& path : paths) {
        // A disk whose partition table could not be read makes the exit status 2, but the listing
        // goes on with the remaining disks and still prints what the survey found.
        const filesystems::DiskSurvey survey = filesystems::surveyDisk(path, true, disks::mountedBecause(path));
        if (!survey.table.error.empty()) status = kExitFailed;
        std::fputs(cli::formatPartitions(path, survey).c_str(), stdout);
    }
    return status;
}

// The report of what lies on the sectors a completed clone or image could not copy. A clone's
// copy is read, so that the failing source is not read again; an image is no plain disk (it
// starts with its header), so for an image the source is read.
bool writeDamagedFiles(const cli::CliOptions& options, const engine::JobPlan& plan, const engine::TransferJob& job,
                       const engine::TransferEngine& engine) {
    // The map is produced from the engine's state at this moment, in the same text form the --map
    // file gets, and uncopiedRanges reads back from it the ranges that were not copied.
    const std::string mapText = engine.mapText(engine::mapSourceName(job), std::time(nullptr));
    const std::string readFrom =
        job.operationKind == engine::OperationKind::Clone ? plan.destinationPath : plan.sourcePath;
    const std::string report =
        disks::damagedFilesReport(plan.sourcePath, readFrom, disks::uncopiedRanges(mapText), job.shape.bytesPerSector);
    // On failure errno, as left by writeTextFile, supplies the reason printed.
    if (platform::writeTextFile(options.damagedFilesPath, report)) return true;
    std::fprintf(stderr, "vesk-cli: cannot write the damaged files %s: %s\n", options.damagedFilesPath.c_str(),
                 platform::describeError(errno).c_str());
    return false;
}

// `json` is made when the options ask for JSON lines; its end object is the caller's.
int run(const std::vector<std::string>& arguments, std::optional<cli::JsonLines>& json) {
    // A parse error prints the problem followed by the whole usage text and ends with 64.
    cli::ParseResult parsed = cli::parseArguments(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "vesk-cli: %s\n\n%s", parsed.error.c_str(), cli::usageText());
        return kExitUsage;
    }
    const cli::CliOptions& options = *parsed.options;
    // The JSON writer is made before help and version are handled, so that main writes an end
    // object for those commands too.
    if (options.json) json.emplace();
    if (options.command == cli::Command::Help || options.command == cli::Command::Version) {
        std::fputs(options.command == cli::Command::Help ? cli::usageText() : cli::versionText().c_str(), stdout);
        return kExitCompleted;
    }

    // Disk facts are gathered only for commands past help and version; list, hash, check, mount
    // and unmount return before any source or destination label is resolved.
    disks::LinuxDiskFacts diskFacts;
    if (options.command == cli::Command::List) return printList(options, diskFacts);
    if (options.command == cli::Command::Hash) return printHash(options.source, diskFacts);
    if (options.command == cli::Command::Check) return cli::runCheck(options);
    if (options.command == cli::Command::Mount || options.command == cli::Command::Unmount) {
        // Root mounts file systems itself; another user asks the system's disk service.
        std::unique_ptr<explore::FileSystemOpener> opener;
        if (::geteuid() == 0) opener = std::make_unique<explore::DirectFileSystemOpener>();
        else opener = std::make_unique<udisks::UDisksFileSystemOpener>();
        return options.command == cli::Command::Mount ? cli::runMount(options, *opener)
                                                      : cli::runUnmount(options, *opener);
    }
    // A copy keeps the options as typed for messages, while the plan is made from source and
    // destination resolved to paths.
    cli::CliOptions resolved = options;
    // Source and destination are resolved alike; an unknown label in either ends the run with 64
    // before any planning.
    for (std::string* argument : {&resolved.source, &resolved.destination}) {
        auto path = cli::resolveDiskArgument(*argument, diskFacts);
        if (!path) {
            std::fprintf(stderr, "vesk-cli: no disk is labelled '%s' (see vesk-cli list)\n", argument->c_str());
            return kExitUsage;
        }
        *argument = *path;
    }

    // Every refusal comes before anything is created, emptied or opened for writing.
    cli::CliPlan planned = cli::planJob(resolved);
    // A plan that cannot be made ends the run as a usage error with the planner's reason.
    if (!planned.plan) {
        std::fprintf(stderr, "vesk-cli: %s\n", planned.problem.c_str());
        return kExitUsage;
    }
    const engine::JobPlan& plan = *planned.plan;
    // This and the next message are warnings only: the run goes on with them.
    if (plan.imageCompletenessUnknown)
        std::fputs("vesk-cli: warning: the image does not state its size (an older version made it): whether it is "
                   "complete cannot be checked\n",
                   stderr);
    if (plan.imageSizeUnknown)
        std::fprintf(stderr, "vesk-cli: the %s image does not record its size: it is checked against the destination as it "
                     "is unpacked, and nothing is written past the destination's end\n",
                     std::string(streams::packingName(plan.packing)).c_str());
    // The checks run in this order: destination in use, output paths, rescue map, restore map
    // warning; the question to the user comes after all of them, so it is asked only for a run
    // that would otherwise go ahead.
    if (!allowDestinationUse(options, plan, planned.destination)) return kExitUsage;
    if (!outputPathsAllowed(options, plan, planned.destination)) return kExitUsage;
    const cli::RescueMap rescueMap = cli::chooseRescueMap(options, plan);
    if (!rescueMap.problem.empty()) {
        std::fprintf(stderr, "vesk-cli: %s\n", rescueMap.problem.c_str());
        return kExitUsage;
    }
    // The restore map warning refuses the run unless --force is given; with --force it is printed
    // as a warning and the run goes on.
    if (const std::string warning = cli::restoreMapWarning(plan); !warning.empty()) {
        if (!options.force) {
            std::fprintf(stderr, "vesk-cli: %s; --force restores it all the same; nothing was written\n", warning.c_str());
            return kExitUsage;
        }
        std::fprintf(stderr, "vesk-cli: warning: %s\n", warning.c_str());
    }
    if (!confirmOverwrite(options, planned.destination, diskFacts)) return kExitUsage;
    // Printed after the answer, and also when --yes skipped the question, so a script's log shows
    // the device written.
    if (auto target = cli::writeTargetLine(planned.destination, diskFacts)) std::fputs(target->c_str(), stderr);

    // planUsedSpace is handed the plan itself, not a copy; the const reference plan names the same
    // object, so applyPlan below sees what it changed.
    if (options.usedOnly) disks::planUsedSpace(*planned.plan, plan.sourcePath);
    engine::RunChoices choices{options.compress, options.verify};
    choices.usedOnly = options.usedOnly;
    engine::TransferJob job;
    choices.plain = options.plain;
    choices.hash = options.hash;
    // These fields are set after applyPlan, so the job runs with the values given on the command
    // line whatever applyPlan put there.
    engine::applyPlan(plan, choices, job);
    job.retryCount = options.retries;
    job.skipRange = options.skip;
    job.sourceDetail = plan.sourcePath;
    job.destinationDetail = plan.destinationPath;
    // The resume state and the journal paths come from chooseRescueMap, which decided them before
    // anything was written.
    job.resumeFrom = rescueMap.resumeFrom;
    job.mapJournalPaths = rescueMap.journalPaths;
    if (plan.stopsAtPartitionsEnd) {
        std::fprintf(stderr,
                     "vesk-cli: the destination is smaller than the source: the copy stops at byte %llu, past the last "
                     "partition, and the partition table is fitted to the destination\n",
                     static_cast<unsigned long long>(job.shape.totalSectors * job.shape.bytesPerSector));
        // planned is captured by reference and the destination path by value; planned lives until
        // run() returns, and the engine that calls this runs and ends inside run().
        job.finishDestination = [&planned, path = plan.destinationPath] {
            return disks::fitTableToDestination(planned.sourceFit, path);
        };
    }

    const config::ProgramFiles programFiles = config::currentProgramFiles();
    // Whether stderr is a terminal chooses between the live progress line and the periodic
    // reports.
    const bool terminal = platform::isTerminal(platform::Stream::Error);
    // The live line is enabled only on a terminal and only when no JSON lines are asked for.
    cli::ProgressLine progressLine(terminal && !json);
    // Without a terminal: JSON lines twice a second, or a line on stderr every 10 s.
    cli::PeriodicProgress progressReports(
        json ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10000),
        [&json](const engine::ProgressReading& reading) {
            // The callback decides at each reading, through the captured optional, whether to
            // write a JSON line or a text line on stderr.
            if (json) json->progress(reading);
            else std::fputs(cli::progressReportLine(reading).c_str(), stderr);
        });
    cli::CliObserver observer(config::CurrentTexts(programFiles, config::currentLocaleInputs()), progressLine);
    if (json) observer.printAsJson(&*json);
    platform::TextFile log;
    if (!options.logPath.empty()) {
        // A log that cannot be created refuses the run before any handle is opened for writing.
        if (!log.create(options.logPath)) {
            std::fprintf(stderr, "vesk-cli: cannot write the log %s: %s; nothing was written\n",
                         options.logPath.c_str(), platform::describeError(log.error()).c_str());
            return kExitUsage;
        }
        log.append(engine::runLogHeading(engine::runLogHeadingOf(
            job, cli::diskDescription(platform::probeStorage(plan.sourcePath), diskFacts),
            job.operationKind == engine::OperationKind::Image ? engine::DiskDescription{}
                                                              : cli::diskDescription(planned.destination, diskFacts),
            std::time(nullptr))));
        observer.logTo(&log);
    }

    // From here a stop signal stops the run at the engine's checkpoint, so that what was written
    // is flushed and an unfinished image removed, even when it comes during the opens.
    engine::Checkpoint checkpoint;
    // The signal handler only asks the checkpoint to stop; the engine itself decides where the run
    // ends.
    platform::StopSignals stopSignals([&checkpoint] { checkpoint.requestStop(); });
    // rescueMap.imageInPlace tells the opens to keep and continue an existing image rather than
    // start a new one; any failure is reported and ends the run with 64.
    if (auto failure = engine::openPlannedHandles(plan, job, rescueMap.imageInPlace)) {
        printOpenFailure(*failure);
        return kExitUsage;
    }
    // Passed to openConvertSource and read only after the run, where it tells a damaged conversion
    // source apart from other endings.
    std::string convertProblem;  // why the image converted could not be read to its end
    if (options.command == cli::Command::Convert) {
        std::string problem;
        if (!cli::openConvertSource(planned, job, checkpoint, problem, convertProblem)) {
            std::fprintf(stderr, "vesk-cli: %s; nothing was written\n", problem.c_str());
            return kExitUsage;
        }
    }
    // The JSON start object is written only once every open has succeeded, so a refused run has an
    // end object but no start.
    if (json) json->start(engine::operationName(job.shape), plan.sourcePath, plan.destinationPath);

    engine::EngineEnvironment environment;
    environment.settingsFilePath = programFiles.settingsFilePath;
    engine::TransferEngine engine(job, observer, checkpoint, environment);
    engine.start();
    // Progress is read from the engine by whichever reporter suits the output, from after start
    // until it is stopped when run returns.
    if (json || !terminal) progressReports.follow([&engine] { return engine.progress(); });
    else progressLine.follow([&engine] { return engine.progress(); });
    const engine::RunOutcome outcome = engine.run();
    // Both reporters are stopped, although only one of them was following the engine.
    progressLine.stop();
    progressReports.stop();
    const engine::RunSummary& summary = engine.state().summary;
    // A conversion whose source could not be read to its end is reported as "source-damaged" in
    // place of the outcome's own word.
    if (json) json->noteOutcome(convertProblem.empty() ? cli::outcomeWord(outcome) : "source-damaged", summary.contentHash);

    // What was asked for beside the copy: the log's ending and the map. Their loss does not
    // undo the copy, but the run is not all that was asked for.
    bool extrasWritten = true;
    // The ending is attempted also when the log closed during the run, so that a log which failed
    // part way is reported instead of passing unnoticed.
    if (log.isOpen() || !options.logPath.empty()) {
        log.append(engine::runLogEnding(engine::runOutcomeText(outcome, summary), std::time(nullptr)));
        if (!log.isOpen()) {
            std::fprintf(stderr, "vesk-cli: the log %s could not be written completely: %s\n", options.logPath.c_str(),
                         platform::describeError(log.error()).c_str());
            extrasWritten = false;
        }
    }
    // The map is written whatever the outcome, so a stopped or failed run still records what was
    // done.
    if (!options.mapPath.empty() &&
        !platform::writeTextFile(options.mapPath, engine.mapText(engine::mapSourceName(job), std::time(nullptr)))) {
        std::fprintf(stderr, "vesk-cli: cannot write the map %s: %s\n", options.mapPath.c_str(),
                     platform::describeError(errno).c_str());
        extrasWritten = false;
    }

    // Only a completed conversion carries the source image's map over to the destination's .map
    // file.
    if (outcome == engine::RunOutcome::Completed && options.command == cli::Command::Convert &&
        !cli::carryMapOver(plan.sourcePath, plan.destinationPath)) {
        std::fprintf(stderr, "vesk-cli: cannot write the map %s.map: %s\n", plan.destinationPath.c_str(),
                     platform::describeError(errno).c_str());
        extrasWritten = false;
    }
    // The damaged-files list is written only for a completed run, from the engine's final map.
    if (outcome == engine::RunOutcome::Completed && !options.damagedFilesPath.empty() &&
        !writeDamagedFiles(options, plan, job, engine))
        extrasWritten = false;
    if (outcome == engine::RunOutcome::Completed) {
        // A clone limited to the sectors file systems use has no hash of the whole copy, since the
        // destination keeps its own bytes elsewhere; this is said instead of printing none.
        if (!summary.contentHash.empty())
            std::fprintf(stderr, "vesk-cli: SHA-256 of the data copied: %s\n", summary.contentHash.c_str());
        else if (job.shape.domain.limited() && job.operationKind == engine::OperationKind::Clone)
            std::fputs("vesk-cli: no SHA-256 of the copy: the destination keeps its own bytes where the file systems "
                       "hold nothing\n", stderr);
        printVerifyOutcome(summary);
        if (!extrasWritten)
            std::fprintf(stderr, "vesk-cli: the %s is complete; only the log or map named above is missing\n",
                         job.operationKind == engine::OperationKind::Image ? "image" : "copy");
        // Exit 0 needs both an exact copy and every extra written; anything less is 1.
        if (summary.exact() && extrasWritten) return kExitCompleted;
        printNotExact(summary);
        // A verification cut short by a stop signal ends with 130 even though the copy itself is
        // complete.
        if (summary.verify == engine::VerifyResult::Stopped && stopSignals.received()) return kExitInterrupted;
        return kExitNotExact;
    }
    if (job.operationKind == engine::OperationKind::Image)
        printUnfinishedImage(plan, summary, rescueMap.imageInPlace || !summary.unfinishedImageKept.empty());
    // A conversion problem outranks a stop: the run ends with 2 even if it also stopped.
    if (!convertProblem.empty()) {
        std::fprintf(stderr, "vesk-cli: %s cannot be converted: %s\n", plan.sourcePath.c_str(), convertProblem.c_str());
        return kExitFailed;
    }
    // A stop from a signal ends with 130; a stop with no signal received ends with 2.
    if (outcome == engine::RunOutcome::Stopped) {
        std::fputs("vesk-cli: stopped\n", stderr);
        return stopSignals.received() ? kExitInterrupted : kExitFailed;
    }
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // A user who may not open disks himself asks the system's disk service for them; its bus
    // needs an application object, which root, opening disks directly, does without.
    std::optional<QCoreApplication> application;
    if (::geteuid() != 0) application.emplace(argc, argv);
    // Every device open the platform layer makes goes through udisks::openDevice, for root as
    // well.
    vesk::platform::setDeviceOpener(vesk::udisks::openDevice);
    std::optional<vesk::cli::JsonLines> json;
    // The status starts as failed, so an exception thrown before run returns leaves 2 for the JSON
    // end object.
    int status = kExitFailed;
    try {
        status = run(std::vector<std::string>(argv + 1, argv + argc), json);
        // On a normal return the JSON end object carries run's status.
        if (json) json->end(status);
        return status;
    } catch (const std::bad_alloc&) {
        std::fputs("vesk-cli: not enough memory; nothing more was written\n", stderr);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "vesk-cli: the system refused a thread or another resource (%s); nothing more was written\n",
                     error.what());
    } catch (...) {
        std::fputs("vesk-cli: an unexpected error ended the run; nothing more was written\n", stderr);
    }
    try {
        // When the exception came from the end call itself, status still holds run's value and the
        // end is tried once more with it; anything thrown then is swallowed, and the process ends
        // with 2 in every exception case.
        if (json) json->end(status);
    } catch (...) {
    }
    return kExitFailed;
}
