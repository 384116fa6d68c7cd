#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/SectorStates.h"

namespace vesk::engine {

// The map of a rescue, kept in files while the run goes, so that a run that is stopped, killed or
// cut off can go on from it. Each save first has the destination flush what it was given, so a
// map never marks copied what is not yet on stable storage, and replaces each file whole.
class MapJournal {
public:
    using Clock = std::chrono::steady_clock;
    // How long a run goes at most between two saves.
    static constexpr std::chrono::seconds kPeriod{3};

    MapJournal(std::vector<std::string> paths, MapIdentity identity, std::uint64_t bytesPerSector,
               std::function<bool()> flushDestination, std::function<std::time_t()> now);

    // Saves when the last save is older than the period.
    void tick(const SectorStates& states);
    // Saves now; false when the destination or a file did not take it.
    bool save(const SectorStates& states);
    bool empty() const { return paths_.empty(); }

private:
    std::vector<std::string> paths_;
    MapIdentity identity_;
    std::uint64_t bytesPerSector_;
    std::function<bool()> flushDestination_;
    std::function<std::time_t()> now_;
    Clock::time_point lastSave_;
};

}  // namespace vesk::engine
