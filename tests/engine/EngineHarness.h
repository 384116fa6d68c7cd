#pragma once

// Runs the engine over in-memory disks and records what it reports.

#include <cstdint>
#include <memory>
#include <string>

#include "config/TextLookup.h"
#include "engine/Checkpoint.h"
#include "engine/TransferEngine.h"
#include "engine/TransferJob.h"
#include "tests/support/ByteCompare.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TempDir.h"

namespace vesk::test {

struct Geometry {
    std::uint64_t sectors;
    std::uint64_t sectorsPerTrack;
    std::uint64_t bytesPerSector;

    std::uint64_t bytes() const { return sectors * bytesPerSector; }
    std::uint64_t unitBytes() const { return sectorsPerTrack * bytesPerSector; }
};

inline const std::string kProduct{config::kProductSection};
inline const std::string kImage{config::kImageSection};

class EngineHarness {
public:
    explicit EngineHarness(Geometry geometry) : geometry(geometry) {}

    void prepare(engine::OperationKind kind, std::unique_ptr<platform::IoHandle> source,
                 std::unique_ptr<platform::IoHandle> destination) {
        job.operationKind = kind;
        job.totalSectors = geometry.sectors;
        job.bytesPerSector = geometry.bytesPerSector;
        job.sectorsPerTrack = geometry.sectorsPerTrack;
        engine::computeUnitCounts(job);
        job.sourceHandle = std::move(source);
        job.destinationHandle = std::move(destination);
    }

    engine::RunOutcome run() {
        engine::EngineEnvironment environment;
        environment.settingsFilePath = dir.file("Settings.INI");
        environment.now = [this] { return now; };
        engine = std::make_unique<engine::TransferEngine>(job, observer, checkpoint, environment);
        engine->start();
        return engine->run();
    }

    Geometry geometry;
    TempDir dir;
    engine::TransferJob job;
    RecordingObserver observer;
    engine::Checkpoint checkpoint;
    std::time_t now = std::time(nullptr);
    std::unique_ptr<engine::TransferEngine> engine;
};

inline RecordedRow row(std::int32_t index, const std::string& key, const std::string& section, std::uint64_t sector) {
    return {index, key, section, std::to_string(sector)};
}

}  // namespace vesk::test
