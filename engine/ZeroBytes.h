#pragma once

#include <cstddef>
#include <span>

namespace vesk::engine {

// Whether every byte is zero: the test behind the cheap ways of keeping all-zero data (one
// shared record, a hole, the device's own zeroing). Empty counts as zero.
bool allZero(std::span<const std::byte> bytes);

// `bytes` zeros, at most kMaxUnitBytes, from one region of the process that nobody writes: data
// known to be zeros are handed on as this instead of being held, and its pages cost no memory.
std::span<const std::byte> sharedZeros(std::size_t bytes);
// Whether `bytes` lie in that region, and so are zeros without a look at them.
bool inSharedZeros(std::span<const std::byte> bytes);

}  // namespace vesk::engine
