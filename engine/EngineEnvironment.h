#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/ImageFormat.h"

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
    std::function<std::optional<platform::ByteBuffer>(std::span<const std::byte>, std::time_t, RecordMethod)>
        packRecord = engine::packRecord;
};

}  // namespace vesk::engine
