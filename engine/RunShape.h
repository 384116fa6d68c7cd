#pragma once

#include <cstdint>

#include "engine/ImageFormat.h"
#include "engine/ReadDomain.h"
#include "streams/Packing.h"

namespace vesk::engine {

enum class OperationKind : std::int32_t {
    Clone = 11118,
    Image = 1119,
    Restore = 111210,
};

// One pass of the transfer loop: whole units, or the single sectors after them.
struct UnitPass {
    std::uint64_t firstSector = 0;
    std::uint64_t units = 0;
    std::uint64_t sectorsPerUnit = 0;

    std::uint64_t sectorOf(std::uint64_t unit) const { return firstSector + unit * sectorsPerUnit; }
};

// What a run is, worked out once from its plan (shapeOf) and read by every part of the run:
// nothing derives these again, and nothing changes them while the run goes.
struct RunShape {
    OperationKind operation = OperationKind::Clone;
    // The image the run writes (image) or reads (restore); a clone has none (Unknown).
    ImageKind image = ImageKind::Unknown;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;
    // Sectors of the data the copy holds; a raw image's last partial sector counts whole.
    std::uint64_t totalSectors = 0;
    // The data the copy holds, in bytes: what is hashed, verified and mapped.
    std::uint64_t dataBytes = 0;
    // The units of the copy: whole units of sectorsPerTrack sectors from sector 0, then single
    // sectors to the end. A compressed restore moves records instead, but its copy is read back
    // on the same units.
    UnitPass mainPass;
    UnitPass tailPass;
    // Restore: the image file's length. A compressed restore moves through it record by record.
    std::uint64_t imageFileBytes = 0;
    // A compressed restore onto a smaller disk: the records hold data past dataBytes (past the
    // partitions), which are read and checked but not written.
    bool recordsPastDataEnd = false;
    // An image run whose volume is FAT32: the image may not reach 4 GiB.
    bool fat32Limit = false;
    // Clone and image: the source's bytes the run reads. A unit wholly outside it is not read: an
    // image holds it as zeros, a clone leaves the destination's bytes there as they are.
    ReadDomain domain;
    // Restore of a plain image packed by a compressor: unpacked as it streams, front to back.
    streams::Packing packing = streams::Packing::None;
    // Such an image that records no size: dataBytes and totalSectors are 0 until it is unpacked.
    bool sizeUnknown = false;
    // The user asked for the SHA-256 of the copy: only then is a hash made.
    bool hash = false;

    bool compressedImage() const { return operation == OperationKind::Image && image == ImageKind::Compressed; }
    bool compressedRestore() const { return operation == OperationKind::Restore && image == ImageKind::Compressed; }
    bool packedRestore() const { return operation == OperationKind::Restore && packing != streams::Packing::None; }
    // The restores that move through their image file in its own order, not sector by sector.
    bool movesByImageFile() const { return compressedRestore() || packedRestore(); }
    std::uint64_t unitBytes() const { return sectorsPerTrack * bytesPerSector; }
    // What the run's progress counts in: bytes of the image file read for a compressed or packed
    // restore, else bytes of data.
    std::uint64_t bytesToMove() const { return movesByImageFile() ? imageFileBytes : totalSectors * bytesPerSector; }
    // The measure of a progress position: a sector, or such a restore's byte in the image file.
    std::uint64_t positions() const { return movesByImageFile() ? imageFileBytes : totalSectors; }
};

// The largest file a FAT32 volume holds is one byte less than this.
inline constexpr std::uint64_t kFat32FileLimit = std::uint64_t{1} << 32;

}  // namespace vesk::engine
