#include "engine/ZeroBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/Limits.h"

namespace vesk::engine {
namespace {

// Zero-initialized, never written: its pages are the system's one zero page until touched.
alignas(4096) std::byte gSharedZeros[kMaxUnitBytes];

}  // namespace

std::span<const std::byte> sharedZeros(std::size_t bytes) {
    return {gSharedZeros, std::min<std::size_t>(bytes, sizeof gSharedZeros)};
}

bool inSharedZeros(std::span<const std::byte> bytes) {
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto start = reinterpret_cast<std::uintptr_t>(gSharedZeros);
    return at >= start && at - start <= sizeof gSharedZeros && bytes.size() <= sizeof gSharedZeros - (at - start);
}

bool allZero(std::span<const std::byte> bytes) {
    // Blocks of words OR-ed together, which the compiler vectorizes; data that are not zeros
    // usually show it in their first block.
    constexpr std::size_t kWords = 32;
    const std::byte* at = bytes.data();
    std::size_t left = bytes.size();
    while (left >= kWords * sizeof(std::uint64_t)) {
        std::uint64_t words[kWords];
        std::memcpy(words, at, sizeof words);
        std::uint64_t any = 0;
        for (std::uint64_t word : words) any |= word;
        if (any != 0) return false;
        at += sizeof words;
        left -= sizeof words;
    }
    for (; left > 0; --left, ++at)
        if (*at != std::byte{0}) return false;
    return true;
}

}  // namespace vesk::engine
