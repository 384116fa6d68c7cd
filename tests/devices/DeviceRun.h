#pragma once

// Runs the engine in this process over any handles, prepared the way the program prepares a job
// for a disk of a given geometry, and keeps what it reported. The clock is fixed, so that two runs
// over the same data write the same compressed records.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Checkpoint.h"
#include "engine/ImageFacts.h"
#include "engine/ImageFormat.h"
#include "engine/JobPlanner.h"
#include "engine/PlannedHandles.h"
#include "engine/Limits.h"
#include "engine/TransferEngine.h"
#include "engine/TransferJob.h"
#include "platform/BlockGeometry.h"
#include "platform/IoHandle.h"
#include "platform/ImageFile.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TempDir.h"

namespace vesk::test {

inline constexpr std::time_t kFixedClock = 1'700'000'000;

struct DiskShape {
    std::uint64_t totalSectors = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;

    std::uint64_t bytes() const { return totalSectors * bytesPerSector; }
    std::uint64_t unitBytes() const { return sectorsPerTrack * bytesPerSector; }
};

// The shape the program takes from a block device: its sector size, HDIO_GETGEO's track length
// (63 when it has none) and its size.
inline DiskShape shapeOfDevice(const std::string& path) {
    auto geometry = platform::queryGeometry(path);
    if (!geometry || !geometry->isBlockDevice || geometry->bytesPerSector == 0) return {};
    return {geometry->sizeBytes / geometry->bytesPerSector, geometry->bytesPerSector, geometry->sectorsPerTrack};
}

// A whole file, read in large pieces (fixtures here are tens of MiB). Empty when it cannot be read.
inline std::string readWholeFile(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
    std::fclose(file);
    return bytes;
}

struct RunRecord {
    engine::RunOutcome outcome = engine::RunOutcome::Stopped;
    std::vector<RecordedRow> rows;
    std::vector<std::string> messages;
};

struct TransferSettings {
    int retries = 0;
    int skip = 0;
};

inline RunRecord runJob(engine::TransferJob& job) {
    TempDir settings;
    RecordingObserver observer;
    engine::Checkpoint checkpoint;
    engine::EngineEnvironment environment;
    environment.settingsFilePath = settings.file("Settings.INI");
    environment.now = [] { return kFixedClock; };
    engine::TransferEngine engine(job, observer, checkpoint, environment);
    engine.start();
    RunRecord record;
    record.outcome = engine.run();
    record.rows = observer.rows;
    record.messages = observer.messages;
    return record;
}

// A handle as the planner sees a disk of `shape`: a block device of its own, of the handle's size.
inline engine::DiskChoice choiceOf(const std::string& name, std::uint64_t number, platform::IoHandle* handle,
                                   const DiskShape& shape) {
    std::uint64_t bytes = 0;
    if (handle != nullptr) handle->size(bytes);
    engine::DiskChoice choice;
    choice.probe.path = name;
    choice.probe.kind = platform::StorageProbe::Kind::BlockDevice;
    choice.probe.sizeBytes = bytes;
    choice.probe.deviceNumber = number;
    choice.probe.identity = {3, number};
    choice.geometry = {bytes, shape.bytesPerSector, shape.sectorsPerTrack};
    return choice;
}

inline RunRecord runPlanned(const engine::PlanResult& planned, std::unique_ptr<platform::IoHandle> source,
                            std::unique_ptr<platform::IoHandle> destination, TransferSettings settings,
                            engine::RunChoices choices = {}) {
    if (!planned.plan) {
        ADD_FAILURE() << "refused: " << planned.refusal->detail;
        return {};
    }
    engine::TransferJob job;
    engine::applyPlan(*planned.plan, choices, job);
    job.retryCount = settings.retries;
    job.skipRange = settings.skip;
    job.sourceHandle = std::move(source);
    job.destinationHandle = std::move(destination);
    return runJob(job);
}

// Clone, or image when `kind` is Image, of a source disk of `shape`, planned as the program plans.
inline RunRecord runTransfer(engine::OperationKind kind, bool compress, const DiskShape& shape,
                             std::unique_ptr<platform::IoHandle> source,
                             std::unique_ptr<platform::IoHandle> destination, TransferSettings settings = {}) {
    engine::DiskChoice disk = choiceOf("source", 1, source.get(), shape);
    disk.geometry.sizeBytes = shape.bytes();
    engine::PlanResult planned;
    if (kind == engine::OperationKind::Image) {
        engine::ImageTarget target;
        target.probe.path = "image";
        target.probe.error = ENOENT;
        target.freeBytes = UINT64_MAX / 2;
        planned = engine::planImage(disk, target);
    } else {
        planned = engine::planClone(disk, choiceOf("destination", 2, destination.get(), shape));
    }
    return runPlanned(planned, std::move(source), std::move(destination), settings, {compress, false});
}

// Restore of the image at `imagePath` to a destination disk of `shape` (its size aside).
inline RunRecord runRestore(const std::string& imagePath, const DiskShape& shape,
                            std::unique_ptr<platform::IoHandle> destination) {
    auto image = platform::openImageFile(imagePath);
    if (!image) {
        ADD_FAILURE() << "cannot open the image " << imagePath;
        return {};
    }
    const engine::ImageFacts facts = engine::readImageFacts(*image);
    platform::StorageProbe probe;
    probe.path = imagePath;
    probe.kind = platform::StorageProbe::Kind::RegularFile;
    probe.sizeBytes = facts.fileBytes;
    probe.identity = {4, 1};
    const engine::PlanResult planned = engine::planRestore(probe, facts, choiceOf("destination", 2, destination.get(), shape));
    return runPlanned(planned, std::move(image), std::move(destination), {});
}

}  // namespace vesk::test
