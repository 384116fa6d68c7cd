#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "engine/TransferObserver.h"

namespace vesk::engine {

// The sectors of a source that a run could not copy, kept as ranges, and written as a mapfile
// of GNU ddrescue: comment lines, the current-position line, then one line per range with its
// position and size in bytes and its status: '+' copied, '-' unreadable, '?' never read (filled,
// or not reached by a run that ended early). ddrescue can then retry just those ranges of the disk.
class DamageMap {
public:
    void add(std::uint64_t firstSector, std::uint64_t sectors, SectorDamage damage);
    bool empty() const { return ranges_.empty(); }
    // Whether any of these sectors is named here.
    bool touches(std::uint64_t firstSector, std::uint64_t sectors) const;

    // The whole source of `totalSectors` sectors: below `reachedSectors` every range not named
    // here as copied, from there on as not tried.
    std::string mapfileText(std::uint64_t totalSectors, std::uint64_t reachedSectors, std::uint64_t bytesPerSector,
                            const std::string& source, std::time_t createdAt) const;

private:
    struct Range {
        std::uint64_t sectors;
        SectorDamage damage;
    };
    std::map<std::uint64_t, Range> ranges_;  // by first sector; neighbours of one kind are joined
};

}  // namespace vesk::engine
