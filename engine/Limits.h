#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::engine {

// Largest transfer unit (sectorsPerTrack x bytesPerSector) and sector the engine moves. Buffers
// are sized to the job's unit, up to these; a geometry beyond them is refused before a run.
inline constexpr std::uint64_t kMaxUnitBytes = 4u << 20;
inline constexpr std::uint64_t kMaxSectorBytes = 64u << 10;

// Largest archive a chunk record may hold: a unit of incompressible data, deflated, plus the
// container's headers and directory. A length field beyond it is damage, not data.
inline constexpr std::uint64_t kMaxRecordArchiveBytes = kMaxUnitBytes + kMaxUnitBytes / 1000 + 64 * 1024;

// Size of one large read or write when consecutive units are good.
inline constexpr std::size_t kBatchBytes = 4u << 20;

// The fill byte written in place of units that stay unreadable: '0'.
inline constexpr std::byte kFillByte{0x30};

}  // namespace vesk::engine
