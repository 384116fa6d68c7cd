#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/RunSummary.h"

namespace vesk::engine {

// Per-run values of the process page, zeroed when the page is made.
struct RunState {
    std::int32_t logRowCount = 0;
    std::uint64_t currentSector = 0;
    std::string sectorText = " ";
    std::string eventTimeText;
    RunSummary summary;
    // The compressed restore: the most bytes of records and data it held at once.
    std::size_t peakBytesInFlight = 0;
    // The restore of a packed plain image: the data it unpacked and wrote.
    std::uint64_t unpackedBytes = 0;
};

}  // namespace vesk::engine
