/*
 * Writes the rescue map to every journal path, always as the full map text. tick saves only once a
 * period has passed since the last attempt, and save writes at once. Both do nothing when there
 * are no paths. Each save first asks the destination to flush, then stamps the text with now_ or
 * the system clock.
 */
#include "engine/MapJournal.h"

#include "platform/TextFile.h"

namespace vesk::engine {

MapJournal::MapJournal(std::vector<std::string> paths, MapIdentity identity, std::uint64_t bytesPerSector,
                       std::function<bool()> flushDestination, std::function<std::time_t()> now)
    : paths_(std::move(paths)), identity_(std::move(identity)), bytesPerSector_(bytesPerSector),
      flushDestination_(std::move(flushDestination)), now_(std::move(now)), lastSave_(Clock::now()) {}

void MapJournal::tick(const SectorStates& states) {
    if (paths_.empty() || Clock::now() - lastSave_ < kPeriod) return;
    save(states);
}

bool MapJournal::save(const SectorStates& states) {
    if (paths_.empty()) return true;
    // The time is taken before the flush, so a flush that fails still waits a full period before
    // tick tries again.
    lastSave_ = Clock::now();
    // A destination that did not confirm its data gets no newer map: the older one stays true.
    if (flushDestination_ && !flushDestination_()) return false;
    const std::string text = states.mapfileText(bytesPerSector_, identity_, now_ ? now_() : std::time(nullptr));
    bool saved = true;
    // Every path is written even after one fails: the write comes before the && so it is never
    // skipped.
    for (const std::string& path : paths_) saved = platform::writeTextFile(path, text) && saved;
    return saved;
}

}  // namespace vesk::engine
