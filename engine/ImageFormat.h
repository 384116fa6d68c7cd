#pragma once

// The image file. At offset 0 a 4-byte little-endian header word: 11250 for a raw image, 11251
// for a compressed one. A raw image then holds the source's sectors back to back. A compressed
// image holds chunk records back to back, one per unit in sector order: a 4-byte little-endian
// length L, then L bytes of one ZIP archive with exactly one entry, the unit's bytes, deflated at
// level 6 (stored only when deflate cannot be had), with an empty name, the DOS archive attribute
// and the local time of packing. The archive's comment states, in fixed-width ASCII, where the
// unit's data lie on the disk and how many data bytes the whole image holds
// ("vesk at=<20 digits> of=<20 digits>"), so that an image cut at a record boundary or with a
// record from elsewhere is known as such; ZIP readers ignore the comment, and images written
// before it carry none. This file and ImageFormat.cpp are the only code that knows the format.
// A plain image is none of ours: the disk's bytes from offset 0, as dd writes them.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/AlignedBuffer.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

enum class ImageKind { Raw, Compressed, Unknown, Plain };

inline constexpr std::uint32_t kImageHeaderRaw = 11250;
inline constexpr std::uint32_t kImageHeaderCompressed = 11251;
inline constexpr std::uint64_t kImageHeaderBytes = 4;
inline constexpr std::uint64_t kFirstRecordOffset = kImageHeaderBytes;

std::uint32_t headerWordOf(ImageKind kind);
// Where the sectors of an image of `kind` start in its file: after our header, or at 0 for a plain one.
std::uint64_t sectorsStartOf(ImageKind kind);
ImageKind imageKindOf(std::uint32_t headerWord);

// Writes the header word for `kind` at offset 0.
platform::IoResult writeImageHeader(platform::IoHandle& image, ImageKind kind);

void storeLittleEndian32(std::byte* target, std::uint32_t value);
std::uint32_t loadLittleEndian32(const std::byte* source);

// How a unit goes into its archive: deflated, or stored when deflate cannot be had.
enum class RecordMethod { Deflate, Store };

// Where a record's data go: the byte offset of its unit on the disk, and the data bytes of the
// whole image.
struct RecordPlace {
    std::uint64_t dataOffset = 0;
    std::uint64_t imageDataBytes = 0;
    bool operator==(const RecordPlace&) const = default;
};

// One whole chunk record (length field and archive) for `unit`, its place stated in the
// archive's comment, built in memory; nothing when the ZIP library fails.
std::optional<platform::ByteBuffer> packRecord(std::span<const std::byte> unit, std::time_t packedAt,
                                               RecordMethod method, const RecordPlace& place);

// The comment text that states `place`, and the place a comment states: nothing for a comment
// that is not such a statement (none at all, or another writer's).
std::string placeStatement(const RecordPlace& place);
std::optional<RecordPlace> statedPlace(std::span<const std::byte> comment);

// Rewrites, in place, the place a record packRecord made states, so that one record serves every
// unit of the same bytes (the all-zero unit); false, touching nothing, when the record states none.
bool restatePlace(std::span<std::byte> record, const RecordPlace& place);

// The bytes of an archive before the place its comment states, or nothing when it states none:
// two archives whose bytes before their statements are equal hold the same data.
std::optional<std::span<const std::byte>> archiveBeforePlace(std::span<const std::byte> archive);

// The archive of a record packRecord made.
std::span<const std::byte> archiveOf(std::span<const std::byte> record);

// Where the record at `position` of an image of `fileSize` bytes keeps its archive, from its
// length field alone. A length field or archive that runs past the end of the file, an empty
// archive, or one longer than `maxArchiveBytes`, is damage (`damage` says which); a failed read
// keeps its errno.
struct RecordFrame {
    enum class Status { Ok, ReadFailed, Damaged } status = Status::Ok;
    std::uint64_t archiveStart = 0;
    std::uint64_t archiveBytes = 0;
    std::uint64_t nextPosition = 0;
    int error = 0;
    std::string damage;
};
RecordFrame readRecordFrame(platform::IoHandle& image, std::uint64_t position, std::uint64_t fileSize,
                            std::uint64_t maxArchiveBytes);

// Reads the record at `position` from an image of `fileSize` bytes. A length field or archive
// that runs past the end of the file, an empty archive, or one longer than `maxArchiveBytes`, is
// damage; a failed read keeps its errno.
struct ChunkRecordRead {
    enum class Status { Ok, ReadFailed, Damaged } status = Status::Ok;
    platform::ByteBuffer archive;
    std::uint64_t nextPosition = 0;
    int error = 0;
};
ChunkRecordRead readChunkRecord(platform::IoHandle& image, std::uint64_t position, std::uint64_t fileSize,
                                std::uint64_t maxArchiveBytes);

// Unpacks entry 0 of an archive into `out`. Fails, with a reason, when the archive cannot be
// opened, the entry would inflate to more than `maxBytes`, or its data do not match its CRC-32.
bool extractChunk(std::span<const std::byte> archive, std::size_t maxBytes, platform::ByteBuffer& out,
                  std::string* reason = nullptr);

// `archiveBytes` is an archive's length; an ArchiveReader reads a stretch of it by its offset
// inside the archive and says whether it could.
using ArchiveReader = std::function<bool(std::uint64_t offset, std::span<std::byte> into)>;

// The size entry 0 of an archive declares and the place the archive's comment states, read from
// its central directory without inflating anything; nothing, with a reason, when the directory
// cannot be read.
struct ArchiveDirectory {
    std::uint64_t entryBytes = 0;
    std::optional<RecordPlace> place;
};
std::optional<ArchiveDirectory> readArchiveDirectory(std::uint64_t archiveBytes, const ArchiveReader& readArchive,
                                                     std::string* reason = nullptr);
// The same for an archive held in memory.
std::optional<ArchiveDirectory> readArchiveDirectory(std::span<const std::byte> archive, std::string* reason = nullptr);

// The sectors of a raw or plain image as a disk: sector s at byte s x sector size of this view is
// byte start + s x sector size of the file, the start after the header (sectorsStartOf). Reads past the image's data give zeros, so that a last sector
// the file holds only in part comes back padded.
class RawImageSectors final : public platform::IoHandle {
public:
    // `dataBytes`: the bytes after the header (the image's length less 4) when reading.
    RawImageSectors(platform::IoHandle& image, std::uint64_t dataBytes, ImageKind kind = ImageKind::Raw)
        : image_(image), dataBytes_(dataBytes), start_(sectorsStartOf(kind)) {}

    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override;
    platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override;
    platform::IoResult writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces) override;
    platform::IoResult size(std::uint64_t& bytes) override;
    platform::IoResult flush() override { return image_.flush(); }

private:
    platform::IoHandle& image_;
    std::uint64_t dataBytes_;
    std::uint64_t start_;
};

}  // namespace vesk::engine
