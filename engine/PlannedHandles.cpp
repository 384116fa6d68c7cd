#include "engine/PlannedHandles.h"

#include <cerrno>

#include "engine/PaddedLastSector.h"
#include "platform/ImageFile.h"
#include "platform/RawDisk.h"

namespace vesk::engine {

using platform::StorageProbe;

std::optional<OpenFailure> openPlannedHandles(const JobPlan& plan, TransferJob& job, bool imageInPlace) {
    if (plan.operation != OperationKind::Image) {
        const StorageProbe now = platform::probeStorage(plan.destinationPath);
        if (auto refusal = inUseRefusal(now)) return OpenFailure{true, EBUSY, plan.destinationPath, std::move(refusal), {}};
    }
    // Nothing stays open after a failure.
    auto failed = [&job](bool destination, const std::string& path, std::string changed = {}) {
        const int error = errno;
        job.sourceHandle.reset();
        job.destinationHandle.reset();
        return OpenFailure{destination, error, path, std::nullopt, std::move(changed)};
    };
    // A disk opened must be the one planned; what differs, or nothing.
    auto changedDisk = [](const platform::FileIoHandle& disk, const std::optional<platform::DeviceIdentity>& planned) {
        if (!planned) return std::string();
        const auto opened = platform::identityOfDescriptor(disk.fd());
        if (!opened) return std::string("its identity could not be read");
        return platform::identityDifference(*planned, *opened);
    };
    if (plan.operation == OperationKind::Restore) {
        job.sourceHandle = platform::openImageFile(plan.sourcePath);
        if (!job.sourceHandle) return failed(false, plan.sourcePath);
    } else {
        auto source = platform::openDiskPath(plan.sourcePath, platform::kGenericRead);
        if (!source) return failed(false, plan.sourcePath);
        if (auto changed = changedDisk(*source, plan.sourceIdentity); !changed.empty())
            return failed(false, plan.sourcePath, std::move(changed));
        job.sourceHandle = std::move(source);
        // A file that ends inside the last sector planned: the rest of it reads as zeros.
        const std::uint64_t planned = plan.totalSectors * plan.bytesPerSector;
        std::uint64_t held = 0;
        if (job.sourceHandle->size(held) && held < planned && planned - held < plan.bytesPerSector)
            job.sourceHandle = std::make_unique<PaddedLastSector>(std::move(job.sourceHandle), held, planned);
    }
    if (plan.operation == OperationKind::Image) {
        job.destinationHandle = imageInPlace ? platform::openImageForUpdate(plan.destinationPath)
                                             : platform::createImageFile(plan.destinationPath, plan.emptyOlderImageFirst);
        if (!job.destinationHandle) return failed(true, plan.destinationPath);
        return std::nullopt;
    }
    const std::uint32_t access = plan.operation == OperationKind::Restore
                                     ? platform::kGenericRead | platform::kGenericWrite
                                     : platform::kGenericWrite;
    auto destination = platform::openDiskPath(plan.destinationPath, access);
    if (!destination) return failed(true, plan.destinationPath);
    if (auto changed = changedDisk(*destination, plan.destinationIdentity); !changed.empty())
        return failed(true, plan.destinationPath, std::move(changed));
    job.destinationHandle = std::move(destination);
    return std::nullopt;
}

}  // namespace vesk::engine
