#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/ImageFormat.h"
#include "platform/UncachedRead.h"

namespace vesk::engine {

// What a run takes from its surroundings; tests replace parts of it.
struct EngineEnvironment {
    // The settings file that receives the date of the last completed operation.
    std::string settingsFilePath;
    // Local time, for rows and records.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    // Threads that compress or inflate chunk records; 0 means one per core.
    unsigned workerThreads = 0;
    // Packs one unit into a chunk record.
    std::function<std::optional<platform::ByteBuffer>(std::span<const std::byte>, std::time_t, RecordMethod,
                                                      const RecordPlace&)>
        packRecord = engine::packRecord;
    // Opens the written disk or image to read it back for the verification.
    std::function<std::unique_ptr<platform::IoHandle>(const std::string&)> openReadBack =
        platform::openUncachedForReading;
};

}  // namespace vesk::engine
