#include "engine/ZeroBytes.h"

#include <cstdint>
#include <cstring>

namespace vesk::engine {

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
