#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/AlignedBuffer.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

// A chunk record is a 4-byte little-endian length L followed by L bytes of one ZIP archive that
// holds exactly one entry: the unit's bytes, deflated at level 6 (always, even when they do not
// shrink), with an empty name, the DOS archive attribute and the local time of packing.

// The archive for one unit, built in memory; nothing when the ZIP library fails.
std::optional<platform::ByteBuffer> packChunk(std::span<const std::byte> unit, std::time_t packedAt);

// Writes L and the archive at `position` and advances it by 4 + L whatever the outcome. The
// result is that of the write of the archive bytes.
platform::IoResult appendChunkRecord(platform::IoHandle& image, std::uint64_t& position,
                                     std::span<const std::byte> archive);

// Reads the record at `position` from an image of `fileSize` bytes. A length field or archive
// that runs past the end of the file, or an archive longer than `maxArchiveBytes`, is damage.
struct ChunkRecordRead {
    enum class Status { Ok, ReadFailed, Damaged } status = Status::Ok;
    platform::ByteBuffer archive;
    std::uint64_t nextPosition = 0;
};
ChunkRecordRead readChunkRecord(platform::IoHandle& image, std::uint64_t position, std::uint64_t fileSize,
                                std::uint64_t maxArchiveBytes);

// Unpacks entry 0 of an archive into `out`. Fails, with a reason, when the archive cannot be
// opened, the entry would inflate to more than `maxBytes`, or its data do not match its CRC-32.
bool extractChunk(std::span<const std::byte> archive, std::size_t maxBytes, platform::ByteBuffer& out,
                  std::string* reason = nullptr);

void storeLittleEndian32(std::byte* target, std::uint32_t value);
std::uint32_t loadLittleEndian32(const std::byte* source);

}  // namespace vesk::engine
