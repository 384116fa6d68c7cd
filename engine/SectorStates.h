#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine {

// What a rescue knows of each sector of its source, with GNU ddrescue's statuses so that its map
// and ddrescue's are one format: never tried, in a failed unit not yet trimmed or scraped, found
// unreadable, or copied.
enum class SectorState : char {
    NonTried = '?',
    NonTrimmed = '*',
    NonScraped = '/',
    Bad = '-',
    Finished = '+',
};

struct SectorRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    SectorState state = SectorState::NonTried;
    std::uint64_t end() const { return first + count; }
    bool operator==(const SectorRun&) const = default;
};

// The header lines of a map: the paths the run reads and writes, so that a later run goes on
// only from a map of the same source and destination.
struct MapIdentity {
    std::string source;
    std::string destination;
};

// Every sector of a source, as runs of one state. Neighbouring runs of one state are always
// joined, so two maps of the same states give the same text whatever order they were set in.
class SectorStates {
public:
    explicit SectorStates(std::uint64_t totalSectors = 0);

    void set(std::uint64_t first, std::uint64_t count, SectorState state);
    SectorState at(std::uint64_t sector) const;
    // The first run of `state` that ends after `from`, cut to start no earlier than `from`.
    std::optional<SectorRun> next(SectorState state, std::uint64_t from) const;
    std::vector<SectorRun> runs(SectorState state) const;
    std::vector<SectorRun> runs() const;
    std::uint64_t count(SectorState state) const;
    std::uint64_t totalSectors() const { return total_; }
    bool all(SectorState state) const { return count(state) == total_; }

    // GNU ddrescue's mapfile: comments (ours name the source and destination), the
    // current-position line, then one line per run with its position and size in bytes.
    std::string mapfileText(std::uint64_t bytesPerSector, const MapIdentity& identity, std::time_t createdAt) const;

    // The map a mapfile's text describes, for a source of `totalSectors`: what it leaves out is
    // never tried; a run that starts or ends inside a sector leaves that sector not copied.
    // Nothing, with the reason in `problem`, for text that is not a mapfile or that names bytes
    // past the source.
    static std::optional<SectorStates> fromMapfile(std::string_view text, std::uint64_t bytesPerSector,
                                                   std::uint64_t totalSectors, std::string* problem = nullptr);
    // The source and destination our own maps name; empty for a map ddrescue wrote.
    static MapIdentity identityOf(std::string_view text);

private:
    struct Run {
        std::uint64_t end;
        SectorState state;
    };
    // Splits the run holding `sector` so that one starts there.
    void splitAt(std::uint64_t sector);
    void joinAround(std::map<std::uint64_t, Run>::iterator at);

    std::uint64_t total_;
    std::map<std::uint64_t, Run> runs_;  // by first sector; they cover [0, total_) without gaps
};

}  // namespace vesk::engine
