#pragma once

// A plain disk image packed by a general-purpose compressor, told by its first bytes, never by
// its name.

#include <cstddef>
#include <span>
#include <string_view>

namespace vesk::streams {

enum class Packing { None, Gzip, Xz, Zstd, Bzip2 };

// The packing whose magic `head` starts with; None for anything else (a bare disk image among it).
Packing packingOf(std::span<const std::byte> head);
// The bytes packingOf needs to tell every packing apart.
inline constexpr std::size_t kPackingMagicBytes = 6;

std::string_view packingName(Packing packing);

}  // namespace vesk::streams
