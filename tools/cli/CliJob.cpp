/*
 * Turns parsed options into a CliPlan for clone, image and restore, hands convert to planConvert,
 * and gives every other command the problem "no command given". Each path is probed through
 * diskChoice, the engine planner decides, and fromResult moves the plan and any refusal into the
 * CliPlan, adding which partitions do not fit when the destination is too small. The source's
 * partition table is read only when the destination looks too small to hold it.
 */
#include "tools/cli/CliJob.h"

#include <cerrno>

#include "engine/ImageFacts.h"
#include "engine/PlainImageFacts.h"
#include "engine/PlanInputs.h"
#include "platform/ProgramPaths.h"
#include "platform/SystemText.h"
#include "tools/cli/ConvertCommand.h"

namespace vesk::cli {
namespace {

// Geometry a regular file gets when the options leave it out; a block device keeps what chooseDisk
// reports.
constexpr std::uint64_t kFileSectorBytes = 512;
constexpr std::uint64_t kFileSectorsPerTrack = 63;

engine::DiskChoice diskChoice(const CliOptions& options, const std::string& path) {
    engine::DiskChoice choice = engine::chooseDisk(path);
    const platform::StorageProbe& probe = choice.probe;
    if (probe.kind == platform::StorageProbe::Kind::RegularFile) {
        // The file's size becomes the disk's size; e.g. a 1 GiB file with no options becomes
        // {1073741824, 512, 63}.
        choice.geometry = {probe.sizeBytes, options.sectorSize.value_or(kFileSectorBytes),
                           options.sectorsPerTrack.value_or(kFileSectorsPerTrack)};
    }
    return choice;
}

CliPlan fromResult(engine::PlanResult result, platform::StorageProbe destination, disks::PartitionFit sourceFit = {}) {
    CliPlan planned;
    planned.destination = std::move(destination);
    // The refusal's detail becomes the one-line problem, while the plan is moved over as the
    // planner gave it.
    if (result.refusal) planned.problem = result.refusal->detail;
    // A smaller disk that does not take every partition: which ones do not fit.
    if (result.refusal && result.refusal->reason == engine::RefusalReason::DestinationTooSmall)
        if (auto beyond = disks::partitionsNotFitting(sourceFit, planned.destination.sizeBytes); !beyond.empty())
            planned.problem += "; " + beyond;
    planned.plan = std::move(result.plan);
    planned.sourceFit = std::move(sourceFit);
    return planned;
}

}  // namespace

CliPlan planJob(const CliOptions& options) {
    switch (options.command) {
        case Command::Clone: {
            engine::DiskChoice destination = diskChoice(options, options.destination);
            engine::DiskChoice source = diskChoice(options, options.source);
            // Only a smaller destination needs the source's table.
            disks::PartitionFit fit;
            // Left unread, fit stays default, and partitionsEnd takes that default's neededBytes.
            if (!engine::destinationHolds(source.geometry, destination.geometry.sizeBytes))
                fit = disks::partitionFitOfDisk(source.probe.path);
            source.partitionsEnd = fit.neededBytes;
            return fromResult(engine::planClone(source, destination), destination.probe, std::move(fit));
        }
        case Command::Image: {
            const auto target = engine::chooseImageTarget(options.destination);
            if (!target) {
                CliPlan planned;
                // errno is read at once, so it still holds what the failure inside
                // chooseImageTarget left.
                planned.problem = "cannot measure the free space for " + platform::absolutePath(options.destination) +
                                  ": " + platform::describeError(errno);
                return planned;
            }
            return fromResult(engine::planImage(diskChoice(options, options.source), *target), target->probe);
        }
        case Command::Restore: {
            engine::DiskChoice destination = diskChoice(options, options.destination);
            const engine::ImageFacts facts = engine::readRestoreFactsAt(options.source, options.plain);
            // With --plain, a file that carries this program's header is refused before anything
            // is written.
            if (options.plain && (facts.kind == engine::ImageKind::Raw || facts.kind == engine::ImageKind::Compressed)) {
                CliPlan planned;
                planned.problem = options.source + " starts with this program's image header: restore it without --plain";
                return planned;
            }
            disks::PartitionFit fit;
            // The image's table is read only when its data exceed the destination, to name what
            // does not fit and to give the planner its neededBytes.
            if (facts.dataBytes > destination.geometry.sizeBytes) fit = disks::partitionFitOfImage(options.source);
            return fromResult(engine::planRestore(platform::probeStorage(options.source), facts, destination, fit.neededBytes),
                              destination.probe, std::move(fit));
        }
        case Command::Convert: return planConvert(options);
        case Command::Help:
        case Command::Version:
        case Command::List:
        case Command::Hash:
        case Command::Check:
        case Command::Mount:
        // These commands run without a plan; if they reach planJob they fall through to the "no
        // command given" problem.
        case Command::Unmount: break;  // nothing to plan
    }
    CliPlan none;
    none.problem = "no command given";
    return none;
}

}  // namespace vesk::cli
