#pragma once

#include <cstdint>
#include <string>

namespace vesk::test {

// Where two byte strings first differ, or empty when they are equal; keeps failure output short.
// With a sector size the sector of the first difference is named too.
inline std::string firstDifference(const std::string& actual, const std::string& expected,
                                   std::uint64_t sectorBytes = 0) {
    if (actual == expected) return {};
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    std::string text = "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
                       ", first difference at byte " + std::to_string(i);
    if (sectorBytes != 0) text += " (sector " + std::to_string(i / sectorBytes) + ")";
    return text;
}

}  // namespace vesk::test
