#include "tools/cli/CliJob.h"

#include <cerrno>

#include "engine/ImageFacts.h"
#include "engine/PlanInputs.h"
#include "platform/ProgramPaths.h"
#include "platform/SystemText.h"

namespace vesk::cli {
namespace {

constexpr std::uint64_t kFileSectorBytes = 512;
constexpr std::uint64_t kFileSectorsPerTrack = 63;

engine::DiskChoice diskChoice(const CliOptions& options, const std::string& path) {
    engine::DiskChoice choice = engine::chooseDisk(path);
    const platform::StorageProbe& probe = choice.probe;
    if (probe.kind == platform::StorageProbe::Kind::RegularFile) {
        choice.geometry = {probe.sizeBytes, options.sectorSize.value_or(kFileSectorBytes),
                           options.sectorsPerTrack.value_or(kFileSectorsPerTrack)};
    }
    return choice;
}

CliPlan fromResult(engine::PlanResult result, platform::StorageProbe destination) {
    CliPlan planned;
    planned.destination = std::move(destination);
    if (result.refusal) planned.problem = result.refusal->detail;
    planned.plan = std::move(result.plan);
    return planned;
}

}  // namespace

CliPlan planJob(const CliOptions& options) {
    switch (options.command) {
        case Command::Clone: {
            engine::DiskChoice destination = diskChoice(options, options.destination);
            return fromResult(engine::planClone(diskChoice(options, options.source), destination), destination.probe);
        }
        case Command::Image: {
            const auto target = engine::chooseImageTarget(options.destination);
            if (!target) {
                CliPlan planned;
                planned.problem = "cannot measure the free space for " + platform::absolutePath(options.destination) +
                                  ": " + platform::describeError(errno);
                return planned;
            }
            return fromResult(engine::planImage(diskChoice(options, options.source), *target), target->probe);
        }
        case Command::Restore: {
            engine::DiskChoice destination = diskChoice(options, options.destination);
            const engine::ImageFacts facts = engine::readImageFactsAt(options.source);
            return fromResult(
                engine::planRestore(platform::probeStorage(options.source), facts, destination), destination.probe);
        }
        case Command::Help:
        case Command::Version:
        case Command::List:
        case Command::Hash:
        case Command::Check:
        case Command::Mount:
        case Command::Unmount: break;  // nothing to plan
    }
    CliPlan none;
    none.problem = "no command given";
    return none;
}

}  // namespace vesk::cli
