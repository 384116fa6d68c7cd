#pragma once

#include <cstddef>
#include <span>

namespace vesk::engine {

// Whether every byte is zero: the test behind the cheap ways of keeping all-zero data (one
// shared record, a hole, the device's own zeroing). Empty counts as zero.
bool allZero(std::span<const std::byte> bytes);

}  // namespace vesk::engine
