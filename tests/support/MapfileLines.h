#pragma once

// The lines of a mapfile of GNU ddrescue as a test reads them back.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::test {

struct MapLine {
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    char status = 0;
};

// The range lines of a mapfile, and its current position (the first line that is no comment).
inline std::vector<MapLine> mapRanges(const std::string& text, std::uint64_t* current = nullptr) {
    std::vector<MapLine> lines;
    std::istringstream in(text);
    std::string line;
    bool currentSeen = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (!currentSeen) {
            currentSeen = true;
            if (current != nullptr) std::sscanf(line.c_str(), "%" SCNx64, current);
            continue;
        }
        MapLine range;
        if (std::sscanf(line.c_str(), "%" SCNx64 " %" SCNx64 " %c", &range.position, &range.size, &range.status) == 3)
            lines.push_back(range);
    }
    return lines;
}

}  // namespace vesk::test
