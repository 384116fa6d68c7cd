/*
 * Tells a file's packing from its first bytes by matching each packing's fixed magic in turn, and
 * gives each packing a short name.
 */
#include "streams/Packing.h"

#include <algorithm>
#include <array>

namespace vesk::streams {
namespace {

template <std::size_t N>
bool startsWith(std::span<const std::byte> head, const std::array<unsigned char, N>& magic) {
    // A head shorter than the magic never matches, so a short or empty head reads as None without
    // reading past its end.
    return head.size() >= N && std::equal(magic.begin(), magic.end(), head.begin(),
                                          [](unsigned char m, std::byte b) { return std::byte{m} == b; });
}

}  // namespace

Packing packingOf(std::span<const std::byte> head) {
    if (startsWith(head, std::array<unsigned char, 3>{0x1f, 0x8b, 0x08})) return Packing::Gzip;
    if (startsWith(head, std::array<unsigned char, 6>{0xfd, '7', 'z', 'X', 'Z', 0x00})) return Packing::Xz;
    if (startsWith(head, std::array<unsigned char, 4>{0x28, 0xb5, 0x2f, 0xfd})) return Packing::Zstd;
    // "BZh" and the block size digit.
    if (startsWith(head, std::array<unsigned char, 3>{'B', 'Z', 'h'}) && head.size() > 3 &&
        head[3] >= std::byte{'1'} && head[3] <= std::byte{'9'})
        return Packing::Bzip2;
    // None also covers a bzip2 signature whose fourth byte is not a digit from 1 to 9.
    return Packing::None;
}

std::string_view packingName(Packing packing) {
    switch (packing) {
        case Packing::Gzip: return "gzip";
        case Packing::Xz: return "xz";
        case Packing::Zstd: return "zstd";
        case Packing::Bzip2: return "bzip2";
        case Packing::None: break;
    }
    // Reached for None, and for any value the switch does not list.
    return "none";
}

}  // namespace vesk::streams
