/*
 * Reads a block of a disk or raw image back for verification. It walks the block unit by unit and
 * groups neighbouring units by whether they meet the run's read domain. Runs inside the domain are
 * read at base_ plus their offset, and runs outside are zero-filled with no read.
 */
#include "engine/DomainSide.h"

#include <cstring>

namespace vesk::engine {

void DomainStorageSide::readRun(Block& block, std::uint64_t begin, std::uint64_t end, std::byte* into) {
    // The whole run is tried in one read first. Only if that fails are the units read one at a
    // time, and only those that still fail are recorded, with the last error.
    if (handle_.readAt(base_ + begin, {into, static_cast<std::size_t>(end - begin)})) return;
    for (std::uint64_t unit = begin; unit < end; unit = grid_.unitEnd(unit)) {
        const std::uint64_t unitEnd = grid_.unitEnd(unit);
        std::span<std::byte> piece(into + (unit - begin), static_cast<std::size_t>(unitEnd - unit));
        if (auto read = handle_.readAt(base_ + unit, piece); !read) {
            block.unreadable.emplace_back(unit, unitEnd);
            block.error = read.error;
        }
    }
}

void DomainStorageSide::read(Block& block, std::byte* buffer) {
    block.data = buffer;
    const std::uint64_t end = block.offset + block.length;
    std::uint64_t unit = block.offset;
    while (unit < end) {
        const bool inside = domain_.meets(unit, grid_.unitEnd(unit) - unit);
        std::uint64_t runEnd = grid_.unitEnd(unit);
        while (runEnd < end && domain_.meets(runEnd, grid_.unitEnd(runEnd) - runEnd) == inside) runEnd = grid_.unitEnd(runEnd);
        std::byte* into = buffer + (unit - block.offset);
        if (inside)
            readRun(block, unit, runEnd, into);
        else
            std::memset(into, 0, static_cast<std::size_t>(runEnd - unit));
        unit = runEnd;
    }
}

}  // namespace vesk::engine
