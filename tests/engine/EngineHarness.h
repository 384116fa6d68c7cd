#pragma once

// Runs the engine over in-memory disks and records what it reports.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/TextLookup.h"
#include "engine/Checkpoint.h"
#include "engine/ImageFacts.h"
#include "engine/JobPlanner.h"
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

// A disk in memory as the planner sees it: a block device of its own with the harness geometry.
inline engine::DiskChoice memoryChoice(const std::string& name, std::uint64_t number, std::uint64_t sizeBytes,
                                       const Geometry& geometry) {
    engine::DiskChoice choice;
    choice.probe.path = name;
    choice.probe.kind = platform::StorageProbe::Kind::BlockDevice;
    choice.probe.sizeBytes = sizeBytes;
    choice.probe.bytesPerSector = geometry.bytesPerSector;
    choice.probe.sectorsPerTrack = geometry.sectorsPerTrack;
    choice.probe.deviceNumber = number;
    choice.probe.identity = {1, number};
    choice.geometry = {sizeBytes, geometry.bytesPerSector, geometry.sectorsPerTrack};
    return choice;
}

inline std::uint64_t handleBytes(platform::IoHandle& handle) {
    std::uint64_t bytes = 0;
    handle.size(bytes);
    return bytes;
}

class EngineHarness {
public:
    explicit EngineHarness(Geometry geometry) : geometry(geometry) {}

    // Plans the job the way the window and vesk-cli do; a refusal is kept in `refusal` and fails
    // the test unless it expects one (`expectRefusal`). The source of a clone or an image is a disk
    // of exactly the harness geometry; a restore reads its facts from the image handle.
    void prepare(engine::OperationKind kind, std::unique_ptr<platform::IoHandle> source,
                 std::unique_ptr<platform::IoHandle> destination, const std::string& imagePath = {}) {
        engine::PlanResult result;
        if (kind == engine::OperationKind::Restore) {
            platform::StorageProbe imageProbe;
            imageProbe.path = imagePath.empty() ? "memory.img" : imagePath;
            imageProbe.kind = platform::StorageProbe::Kind::RegularFile;
            imageProbe.identity = {2, 1};
            facts = engine::readImageFacts(*source);
            imageProbe.sizeBytes = facts.fileBytes;
            result = engine::planRestore(imageProbe, facts,
                                         memoryChoice("memory-destination", 2, handleBytes(*destination), geometry));
        } else {
            const engine::DiskChoice disk = memoryChoice("memory-source", 1, geometry.bytes(), geometry);
            if (kind == engine::OperationKind::Clone) {
                result = engine::planClone(disk, memoryChoice("memory-destination", 2, handleBytes(*destination), geometry));
            } else {
                engine::ImageTarget target;
                target.probe.path = imagePath.empty() ? "memory.img" : imagePath;
                target.freeBytes = UINT64_MAX / 2;
                result = engine::planImage(disk, target);
            }
        }
        refusal = result.refusal;
        if (result.refusal && !expectRefusal) ADD_FAILURE() << "refused: " << result.refusal->detail;
        if (!result.plan) return;
        plan = *result.plan;
        if (imagePath.empty()) plan.imagePath.clear();  // nothing to remove when the image is in memory
        engine::applyPlan(plan, choices, job);
        job.sourceHandle = std::move(source);
        job.destinationHandle = std::move(destination);
    }

    engine::RunOutcome run() {
        engine::EngineEnvironment environment = this->environment;
        environment.settingsFilePath = dir.file("Settings.INI");
        environment.now = [this] { return now; };
        engine = std::make_unique<engine::TransferEngine>(job, observer, checkpoint, environment);
        engine->start();
        return engine->run();
    }

    // Where the run stands, read at every transfer of `disk` while the run goes, as a face reads
    // it on its own clock; the reading after the run is engine->progress().
    void sampleProgressOn(MemoryDisk& disk) {
        disk.setTransferHook([this] {
            std::lock_guard lock(readingsMutex);
            if (engine) readings.push_back(engine->progress());
        });
    }
    std::vector<engine::ProgressReading> readingsOf(engine::RunPhase phase) {
        std::lock_guard lock(readingsMutex);
        std::vector<engine::ProgressReading> found;
        for (const engine::ProgressReading& reading : readings)
            if (reading.phase == phase) found.push_back(reading);
        return found;
    }

    Geometry geometry;
    TempDir dir;
    engine::TransferJob job;
    engine::JobPlan plan;
    // What the user chose, as the confirmation or the command line gives it.
    engine::RunChoices choices;
    engine::ImageFacts facts;
    std::optional<engine::Refusal> refusal;
    bool expectRefusal = false;
    engine::EngineEnvironment environment;
    RecordingObserver observer;
    engine::Checkpoint checkpoint;
    std::time_t now = std::time(nullptr);
    std::unique_ptr<engine::TransferEngine> engine;
    std::mutex readingsMutex;
    std::vector<engine::ProgressReading> readings;
};

// The readings' bytes done never go back.
inline bool neverGoesBack(const std::vector<engine::ProgressReading>& readings) {
    for (std::size_t i = 1; i < readings.size(); ++i)
        if (readings[i].bytesDone < readings[i - 1].bytesDone) return false;
    return true;
}

inline RecordedRow row(std::int32_t index, const std::string& key, const std::string& section, std::uint64_t sector) {
    return {index, key, section, std::to_string(sector)};
}

}  // namespace vesk::test
