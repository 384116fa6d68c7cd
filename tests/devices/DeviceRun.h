#pragma once

// Runs the engine in this process over any handles, prepared the way the program prepares a job
// for a disk of a given geometry, and keeps what it reported. The clock is fixed, so that two runs
// over the same data write the same compressed records.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Checkpoint.h"
#include "engine/ChunkRecord.h"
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

// Clone, or image when `kind` is Image, of a source disk of `shape`.
inline RunRecord runTransfer(engine::OperationKind kind, bool compress, const DiskShape& shape,
                             std::unique_ptr<platform::IoHandle> source,
                             std::unique_ptr<platform::IoHandle> destination, TransferSettings settings = {}) {
    engine::TransferJob job;
    job.operationKind = kind;
    job.compressImage = compress ? 1 : 0;
    job.totalSectors = shape.totalSectors;
    job.bytesPerSector = shape.bytesPerSector;
    job.sectorsPerTrack = shape.sectorsPerTrack;
    job.retryCount = settings.retries;
    job.skipRange = settings.skip;
    engine::computeUnitCounts(job);
    job.sourceHandle = std::move(source);
    job.destinationHandle = std::move(destination);
    return runJob(job);
}

// Restore of the image at `imagePath` to a destination disk of `shape` (its size aside).
inline RunRecord runRestore(const std::string& imagePath, const DiskShape& shape,
                            std::unique_ptr<platform::IoHandle> destination) {
    engine::TransferJob job;
    job.operationKind = engine::OperationKind::Restore;
    job.bytesPerSector = shape.bytesPerSector;
    job.sectorsPerTrack = shape.sectorsPerTrack;
    job.sourceHandle = platform::openImageFile(imagePath);
    std::uint64_t imageBytes = 0;
    std::byte header[engine::kImageHeaderBytes] {};
    if (!job.sourceHandle || !job.sourceHandle->size(imageBytes) || imageBytes < engine::kImageHeaderBytes ||
        !job.sourceHandle->readAt(0, header)) {
        ADD_FAILURE() << "cannot read the image " << imagePath;
        return {};
    }
    job.imageIsCompressed = engine::loadLittleEndian32(header) == engine::kImageHeaderCompressed ? 1 : 0;
    if (job.imageIsCompressed == 1) {
        job.totalSectors = imageBytes;
        job.chunkCount = imageBytes;
        job.tailSectors = 0;
        job.chunkBytes = job.sectorsPerTrack * job.bytesPerSector;
    } else {
        job.totalSectors = imageBytes / job.bytesPerSector;
        engine::computeUnitCounts(job);
    }
    job.destinationHandle = std::move(destination);
    return runJob(job);
}

}  // namespace vesk::test
