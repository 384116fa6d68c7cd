#pragma once

#include <cstdint>
#include <string>

namespace vesk::engine {

// Per-run values of the process page, zeroed when the page is made.
struct RunState {
    std::int32_t logRowCount = 0;
    std::uint64_t currentSector = 0;
    std::string sectorText = " ";
    std::string eventTimeText;
    std::uint32_t imageHeaderWord = 0;
    std::string percentText;
    // Failure rows logged in this run (read and write failures).
    std::uint32_t failureRows = 0;
};

}  // namespace vesk::engine
