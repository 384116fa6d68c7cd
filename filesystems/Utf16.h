#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::filesystems {

// UTF-8 of little-endian UTF-16 code units as FAT long names and exFAT names store them; an
// unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(const std::vector<std::uint16_t>& units);

}  // namespace vesk::filesystems
