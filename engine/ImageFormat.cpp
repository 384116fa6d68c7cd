/*
 * Writes and reads the parts of an image file: the header word that names its kind, and chunk
 * records made of a 4-byte little-endian length followed by a one-entry ZIP archive. Each archive
 * carries a fixed-width place statement as its comment. packRecord builds the archive in memory
 * with libzip and, for deflate, hands it a unit already compressed by a per-thread libdeflate
 * compressor. readRecordFrame and readChunkRecord frame records in a file. extractChunk unpacks
 * them, parsing the usual layout directly and falling back to libzip for anything else.
 * readArchiveDirectory gets an entry's size from the directory alone, and RawImageSectors shows a
 * raw image's data as sectors starting after its header.
 */
#include "engine/ImageFormat.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <memory>
#include <vector>
#include <libdeflate.h>
#include <zip.h>

namespace vesk::engine {
namespace {

// Set as the entry's external attributes, with DOS as the host system.
constexpr zip_uint32_t kDosArchiveAttribute = 0x20;
// Used both to make the libdeflate compressor and as the level at which records are deflated.
constexpr zip_uint32_t kDeflateLevel = 6;
// Every record starts with a 4-byte little-endian archive length.
constexpr std::uint64_t kLengthFieldBytes = 4;

// ZIP directory records, as the published format lays them out.
constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
// Fixed part of the end record: the entry counts are at 8 and 10, the directory size at 12, the
// directory offset at 16 and the comment length at 20.
constexpr std::size_t kEndOfDirectoryBytes = 22;
// Fixed part of a central directory entry; the name and extra-field lengths at 28 and 30 tell what
// follows it.
constexpr std::size_t kDirectoryEntryBytes = 46;
// A comment length is a 16-bit field, so the end record lies at most this far, plus its own 22
// bytes, from the archive's end.
constexpr std::size_t kLargestComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// "vesk at=" 20 digits " of=" 20 digits: fixed width, so that a record's statement can be
// rewritten in place without moving a byte of the image.
constexpr std::string_view kStatementAt = "vesk at=";
constexpr std::string_view kStatementOf = " of=";
constexpr std::size_t kStatementDigits = 20;
// 8 + 20 + 4 + 20 = 52 bytes.
constexpr std::size_t kStatementBytes = kStatementAt.size() + kStatementDigits + kStatementOf.size() + kStatementDigits;

// Owns a zip_source_t reference.
struct SourceRef {
    zip_source_t* source = nullptr;
    // Frees only the one reference this struct holds; packRecord adds another with zip_source_keep
    // so that the buffer outlives the zip handle.
    ~SourceRef() {
        if (source != nullptr) zip_source_free(source);
    }
};

// One compressor per thread, made at its first unit and freed when the thread ends.
libdeflate_compressor* threadCompressor() {
    struct Owner {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(static_cast<int>(kDeflateLevel));
        ~Owner() {
            if (compressor != nullptr) libdeflate_free_compressor(compressor);
        }
    };
    // thread_local gives each worker thread its own compressor, made on first use. An allocation
    // that fails stays null for that thread, and every deflateUnit on that thread then returns
    // nothing.
    thread_local Owner owner;
    return owner.compressor;
}

// A unit already deflated, as a libzip source that says so: method, sizes and CRC in its stat
// make libzip copy the data into the archive instead of deflating it again.
struct Deflated {
    // The raw deflate stream only, with no ZIP headers.
    std::vector<std::byte> data;
    zip_uint64_t unitBytes = 0;
    zip_uint32_t crc = 0;
    std::time_t packedAt = 0;
    // Where the next ZIP_SOURCE_READ continues; reset on each open, so the data can be read from
    // the start again.
    zip_uint64_t readPosition = 0;
};

zip_int64_t deflatedSource(void* state, void* into, zip_uint64_t length, zip_source_cmd_t command) {
    auto* unit = static_cast<Deflated*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            unit->readPosition = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Once the data are used up this returns 0, which tells libzip there is nothing more.
            const zip_uint64_t left = unit->data.size() - unit->readPosition;
            const zip_uint64_t count = std::min(left, length);
            std::memcpy(into, unit->data.data() + unit->readPosition, count);
            unit->readPosition += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(into);
            zip_stat_init(stat);
            stat->size = unit->unitBytes;
            stat->comp_size = unit->data.size();
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = unit->crc;
            stat->mtime = unit->packedAt;
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
            // Returns the size of the filled stat structure, as the libzip source protocol asks.
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            // Nothing here fails after the unit was deflated: no error to tell.
            std::memset(into, 0, 2 * sizeof(int));
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            // libzip sends FREE when it drops the source, which ends the Deflated that deflateUnit
            // released.
            delete unit;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            // Any command not listed under SUPPORTS is refused with -1.
            return -1;
    }
}

// The unit deflated at level 6 by this thread's compressor; nothing when it cannot be.
Deflated* deflateUnit(std::span<const std::byte> unit, std::time_t packedAt) {
    libdeflate_compressor* compressor = threadCompressor();
    if (compressor == nullptr) return nullptr;
    auto deflated = std::make_unique<Deflated>();
    // Sized to libdeflate's bound for this input length, so the output fits; the vector is cut to
    // the real size after compression.
    deflated->data.resize(libdeflate_deflate_compress_bound(compressor, unit.size()));
    const std::size_t size =
        libdeflate_deflate_compress(compressor, unit.data(), unit.size(), deflated->data.data(), deflated->data.size());
    // libdeflate returns 0 when the output does not fit; this is treated as failure, not as an
    // empty stream.
    if (size == 0) return nullptr;
    deflated->data.resize(size);
    deflated->unitBytes = unit.size();
    // The CRC is of the unit before compression, the value the ZIP entry must declare.
    deflated->crc = static_cast<zip_uint32_t>(libdeflate_crc32(0, unit.data(), unit.size()));
    deflated->packedAt = packedAt;
    return deflated.release();  // the record's source owns it from here
}

std::uint16_t load16(const std::byte* source) {
    // Little-endian: byte 0 holds the low bits.
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(source[0]) | std::to_integer<unsigned>(source[1]) << 8);
}

std::uint64_t load64(const std::byte* source) {
    // Two little-endian 32-bit halves, the low half first.
    return loadLittleEndian32(source) | std::uint64_t{loadLittleEndian32(source + 4)} << 32;
}

}  // namespace

std::uint32_t headerWordOf(ImageKind kind) {
    // Every kind but Compressed, Plain and Unknown included, gets the raw header word.
    return kind == ImageKind::Compressed ? kImageHeaderCompressed : kImageHeaderRaw;
}

// A plain image has no header word, so its sectors start at byte 0.
std::uint64_t sectorsStartOf(ImageKind kind) { return kind == ImageKind::Plain ? 0 : kImageHeaderBytes; }

ImageKind imageKindOf(std::uint32_t headerWord) {
    if (headerWord == kImageHeaderRaw) return ImageKind::Raw;
    if (headerWord == kImageHeaderCompressed) return ImageKind::Compressed;
    // Any other word is Unknown; Plain is never returned here.
    return ImageKind::Unknown;
}

platform::IoResult writeImageHeader(platform::IoHandle& image, ImageKind kind) {
    std::byte header[kImageHeaderBytes];
    storeLittleEndian32(header, headerWordOf(kind));
    // Writes only the header's 4 bytes at offset 0 and leaves the records alone.
    return image.writeAt(0, header);
}

void storeLittleEndian32(std::byte* target, std::uint32_t value) {
    // Byte i holds bits 8i to 8i+7, so 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) target[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

std::uint32_t loadLittleEndian32(const std::byte* source) {
    std::uint32_t value = 0;
    // Built from the last byte down, so 78 56 34 12 reads back as 0x12345678.
    for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(source[i]);
    return value;
}

std::string placeStatement(const RecordPlace& place) {
    char text[kStatementBytes + 1];
    // %020 pads each number to 20 digits, the width of UINT64_MAX, so every statement is 52 bytes.
    // Offset 4096 of 10000 prints as twenty digits ending in 4096, then twenty ending in 10000.
    std::snprintf(text, sizeof text, "vesk at=%020" PRIu64 " of=%020" PRIu64, place.dataOffset, place.imageDataBytes);
    // Built from the fixed length, which leaves out the terminating NUL that snprintf wrote.
    return std::string(text, kStatementBytes);
}

std::optional<RecordPlace> statedPlace(std::span<const std::byte> comment) {
    // A comment of any other length, none included, holds no statement.
    if (comment.size() != kStatementBytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(comment.data()), comment.size());
    auto number = [&](std::size_t at) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        for (char digit : text.substr(at, kStatementDigits)) {
            // Only digits are accepted; a space or a sign makes the statement absent.
            if (digit < '0' || digit > '9') return std::nullopt;
            const unsigned next = static_cast<unsigned>(digit - '0');
            // Refuses a 20-digit value above UINT64_MAX before value * 10 + next can wrap.
            if (value > (UINT64_MAX - next) / 10) return std::nullopt;
            value = value * 10 + next;
        }
        return value;
    };
    const std::size_t ofAt = kStatementAt.size() + kStatementDigits;
    // Both literals must sit at their fixed offsets, 0 and 28.
    if (!text.starts_with(kStatementAt) || text.substr(ofAt, kStatementOf.size()) != kStatementOf) return std::nullopt;
    auto offset = number(kStatementAt.size());
    auto total = number(ofAt + kStatementOf.size());
    if (!offset || !total) return std::nullopt;
    return RecordPlace{*offset, *total};
}

std::optional<platform::ByteBuffer> packRecord(std::span<const std::byte> unit, std::time_t packedAt,
                                               RecordMethod method, const RecordPlace& place) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable buffer that receives the archive as libzip writes it.
    SourceRef archive{zip_source_buffer_create(nullptr, 0, 0, &error)};
    zip_error_fini(&error);
    if (archive.source == nullptr) return std::nullopt;
    zip_source_keep(archive.source);  // stays ours after zip_close

    zip_error_init(&error);
    // Discarded on every way out, an exception from the deflating included, until it is closed.
    std::unique_ptr<zip_t, void (*)(zip_t*)> zip(zip_open_from_source(archive.source, ZIP_TRUNCATE, &error),
                                                 zip_discard);
    zip_error_fini(&error);
    if (zip == nullptr) return std::nullopt;
    zip_source_t* data = nullptr;
    if (method == RecordMethod::Deflate) {
        Deflated* deflated = deflateUnit(unit, packedAt);
        if (deflated == nullptr) return std::nullopt;
        // From here the source owns `deflated` and frees it through ZIP_SOURCE_FREE; only when no
        // source could be made is it deleted here.
        data = zip_source_function(zip.get(), deflatedSource, deflated);
        if (data == nullptr) delete deflated;
    } else {
        // A stored unit is read from the caller's span without a copy, so `unit` must stay valid
        // until zip_close.
        data = zip_source_buffer(zip.get(), unit.data(), unit.size(), 0);
    }
    // The entry is added with an empty name.
    zip_int64_t index = data == nullptr ? -1 : zip_file_add(zip.get(), "", data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source that libzip did not take is still this function's to free.
        if (data != nullptr) zip_source_free(data);
        return std::nullopt;
    }
    auto entry = static_cast<zip_uint64_t>(index);
    const std::string statement = placeStatement(place);
    // A deflated unit keeps the method its source reports, so libzip copies it as it is.
    if (zip_set_archive_comment(zip.get(), statement.data(), static_cast<zip_uint16_t>(statement.size())) != 0 ||
        (method == RecordMethod::Store && zip_set_file_compression(zip.get(), entry, ZIP_CM_STORE, 0) != 0) ||
        zip_file_set_external_attributes(zip.get(), entry, 0, ZIP_OPSYS_DOS, kDosArchiveAttribute) != 0 ||
        zip_file_set_mtime(zip.get(), entry, packedAt, 0) != 0 || zip_close(zip.get()) != 0)
        return std::nullopt;
    zip.release();  // zip_close freed it

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The length field is 32 bits wide, so an archive larger than UINT32_MAX cannot be framed and
    // is refused.
    if (zip_source_stat(archive.source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > UINT32_MAX)
        return std::nullopt;
    // The record is the length field followed by the archive bytes, read back from the buffer
    // source.
    platform::ByteBuffer record(kLengthFieldBytes + stat.size);
    storeLittleEndian32(record.data(), static_cast<std::uint32_t>(stat.size));
    if (zip_source_open(archive.source) != 0) return std::nullopt;
    zip_int64_t got = zip_source_read(archive.source, record.data() + kLengthFieldBytes, stat.size);
    zip_source_close(archive.source);
    // A short read fails, so a returned record always has exactly 4 + L bytes.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) return std::nullopt;
    return record;
}

std::optional<std::span<const std::byte>> archiveBeforePlace(std::span<const std::byte> archive) {
    // The statement is the archive's comment, its last bytes, which no CRC covers.
    if (archive.size() < kEndOfDirectoryBytes + kStatementBytes) return std::nullopt;
    const std::span<const std::byte> comment = archive.last(kStatementBytes);
    const std::byte* end = comment.data() - kEndOfDirectoryBytes;
    // The end record must sit exactly 22 bytes before the comment, declare a 52-byte comment, and
    // that comment must parse as a statement.
    if (loadLittleEndian32(end) != kEndOfDirectorySignature || load16(end + 20) != kStatementBytes ||
        !statedPlace(comment))
        return std::nullopt;
    // The archive without its 52-byte comment.
    return archive.first(archive.size() - kStatementBytes);
}

bool restatePlace(std::span<std::byte> record, const RecordPlace& place) {
    // Refuses to write unless the record already ends in a valid statement, so the 52 bytes
    // overwritten are always the old statement.
    if (record.size() < kLengthFieldBytes || !archiveBeforePlace(record.subspan(kLengthFieldBytes))) return false;
    const std::string statement = placeStatement(place);
    // Same width as the old text, so no byte of the record moves and the length field stays
    // correct.
    std::memcpy(record.last(kStatementBytes).data(), statement.data(), kStatementBytes);
    return true;
}

std::span<const std::byte> archiveOf(std::span<const std::byte> record) {
    // A span shorter than the length field gives an empty archive.
    return record.size() < kLengthFieldBytes ? std::span<const std::byte>() : record.subspan(kLengthFieldBytes);
}

RecordFrame readRecordFrame(platform::IoHandle& image, std::uint64_t position, std::uint64_t fileSize,
                            std::uint64_t maxArchiveBytes) {
    RecordFrame frame;
    auto damaged = [&frame](const char* why) {
        frame.status = RecordFrame::Status::Damaged;
        frame.damage = why;
        return frame;
    };
    // Written as a difference so that position + 4 cannot overflow; fewer than 4 bytes left is
    // damage.
    if (position > fileSize || fileSize - position < kLengthFieldBytes) return damaged("the file ends inside a length field");
    std::byte length[kLengthFieldBytes];
    if (auto read = image.readAt(position, length); !read) {
        frame.status = RecordFrame::Status::ReadFailed;
        frame.error = read.error;
        return frame;
    }
    frame.archiveBytes = loadLittleEndian32(length);
    frame.archiveStart = position + kLengthFieldBytes;
    if (frame.archiveBytes == 0) return damaged("a record is empty");
    // Compared against the space left after the length field, so archiveStart + archiveBytes
    // cannot overflow.
    if (frame.archiveBytes > fileSize - frame.archiveStart) return damaged("a record runs past the end of the file");
    if (frame.archiveBytes > maxArchiveBytes) return damaged("a record is longer than any unit gives");
    // Set only for a sound frame; a damaged frame leaves nextPosition at 0.
    frame.nextPosition = frame.archiveStart + frame.archiveBytes;
    return frame;
}

ChunkRecordRead readChunkRecord(platform::IoHandle& image, std::uint64_t position, std::uint64_t fileSize,
                                std::uint64_t maxArchiveBytes) {
    ChunkRecordRead record;
    const RecordFrame frame = readRecordFrame(image, position, fileSize, maxArchiveBytes);
    if (frame.status != RecordFrame::Status::Ok) {
        // Frame damage and read failure map to the record's own statuses, and the errno is carried
        // along.
        record.status = frame.status == RecordFrame::Status::ReadFailed ? ChunkRecordRead::Status::ReadFailed
                                                                        : ChunkRecordRead::Status::Damaged;
        record.error = frame.error;
        return record;
    }
    // Resized only after the frame checks, so a corrupt length cannot ask for more than
    // maxArchiveBytes.
    record.archive.resize(frame.archiveBytes);
    if (auto read = image.readAt(frame.archiveStart, record.archive); !read) {
        record.status = ChunkRecordRead::Status::ReadFailed;
        record.error = read.error;
        return record;
    }
    record.nextPosition = frame.nextPosition;
    return record;
}

namespace {

// Same pattern as the compressor: one decompressor per thread, made on first use and freed when
// the thread ends.
libdeflate_decompressor* threadDecompressor() {
    struct Owner {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        ~Owner() {
            if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
        }
    };
    thread_local Owner owner;
    return owner.decompressor;
}

// The archives this program writes: one entry at offset 0, deflated or stored, unencrypted,
// sizes in 32 bits, a place statement or no comment. Those are unpacked here at full speed,
// sizes and CRC checked; false for anything else, which the ZIP library then reads.
bool extractUsualArchive(std::span<const std::byte> archive, std::size_t maxBytes, platform::ByteBuffer& out) {
    constexpr std::size_t kLocalHeaderBytes = 30;
    constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
    const std::size_t size = archive.size();
    // At least 30 + 46 + 22 bytes: one local header, one directory entry and the end record, with
    // no name or data.
    if (size < kLocalHeaderBytes + kDirectoryEntryBytes + kEndOfDirectoryBytes) return false;
    const std::byte* bytes = archive.data();
    // Checks for an end record whose declared comment length exactly fills the archive's tail;
    // with a 52-byte comment the record sits at size - 74.
    auto endRecordWithComment = [&](std::size_t commentBytes) {
        if (size < kLocalHeaderBytes + kDirectoryEntryBytes + kEndOfDirectoryBytes + commentBytes) return false;
        const std::size_t at = size - kEndOfDirectoryBytes - commentBytes;
        return loadLittleEndian32(bytes + at) == kEndOfDirectorySignature && load16(bytes + at + 20) == commentBytes;
    };
    std::size_t end = size - kEndOfDirectoryBytes;
    // Only two layouts are accepted: a 52-byte statement or no comment at all.
    if (endRecordWithComment(kStatementBytes))
        end -= kStatementBytes;
    else if (!endRecordWithComment(0))
        return false;
    // Both the entries on this disk and the total entries must be 1.
    if (load16(bytes + end + 8) != 1 || load16(bytes + end + 10) != 1) return false;
    const std::uint64_t directory = loadLittleEndian32(bytes + end + 16);
    // The directory offset plus its size must land on the end record, and the directory must hold
    // a whole entry.
    if (directory + loadLittleEndian32(bytes + end + 12) != end || end - directory < kDirectoryEntryBytes) return false;
    const std::byte* entry = bytes + directory;
    const std::uint16_t method = load16(entry + 10);
    const std::uint32_t crc = loadLittleEndian32(entry + 16);
    const std::uint64_t packed = loadLittleEndian32(entry + 20);
    const std::uint64_t unpacked = loadLittleEndian32(entry + 24);
    // Flag bit 0 marks encryption, and sizes of UINT32_MAX mean ZIP64. A nonzero local-header
    // offset at 42 means the entry is not at offset 0. A stored entry must declare equal sizes.
    if (loadLittleEndian32(entry) != kDirectoryEntrySignature || (load16(entry + 8) & 1) != 0 ||
        (method != 0 && method != 8) || packed == UINT32_MAX || unpacked == UINT32_MAX ||
        loadLittleEndian32(entry + 42) != 0 || unpacked > maxBytes || (method == 0 && packed != unpacked))
        return false;
    if (loadLittleEndian32(bytes) != kLocalHeaderSignature || load16(bytes + 8) != method) return false;
    // The data start after the 30-byte local header, its name and its extra field. Their lengths
    // are taken from offsets 26 and 28 of the local header, not from the directory.
    const std::uint64_t dataAt = kLocalHeaderBytes + load16(bytes + 26) + load16(bytes + 28);
    // The packed data must end before the directory begins.
    if (dataAt > directory || directory - dataAt < packed) return false;

    out.resize(static_cast<std::size_t>(unpacked));
    if (method == 8) {
        libdeflate_decompressor* decompressor = threadDecompressor();
        // With no pointer for the actual size, libdeflate succeeds only if it fills the output
        // exactly, so a stream of the wrong length also fails here.
        if (decompressor == nullptr ||
            libdeflate_deflate_decompress(decompressor, bytes + dataAt, static_cast<std::size_t>(packed), out.data(),
                                          out.size(), nullptr) != LIBDEFLATE_SUCCESS)
            return false;
    } else if (unpacked > 0) {
        std::memcpy(out.data(), bytes + dataAt, static_cast<std::size_t>(unpacked));
    }
    // A false result, a CRC mismatch included, sends the archive on to the libzip path.
    return libdeflate_crc32(0, out.data(), out.size()) == crc;
}

}  // namespace

bool extractChunk(std::span<const std::byte> archive, std::size_t maxBytes, platform::ByteBuffer& out,
                  std::string* reason) {
    if (extractUsualArchive(archive, maxBytes, out)) return true;
    auto fail = [&](const char* why) {
        if (reason != nullptr) *reason = why;
        return false;
    };
    // The fast path may have left bytes in `out`, so they are cleared before libzip fills it.
    out.clear();
    if (archive.empty()) return fail("the archive is empty");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return fail("the archive cannot be read");
    }
    // On success the zip handle owns the source; on failure the source is still this function's to
    // free.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (zip == nullptr) {
        zip_source_free(source);
        return fail("the archive cannot be opened");
    }
    struct Closer {
        zip_t* zip;
        // Discards without writing, on every return below.
        ~Closer() { zip_discard(zip); }
    } closer{zip};

    if (zip_get_num_entries(zip, 0) < 1) return fail("the archive holds no entry");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, 0, 0, &stat) != 0) return fail("the entry cannot be read");
    std::size_t limit = maxBytes;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
        // An entry that declares more than maxBytes is refused before anything is inflated.
        if (stat.size > maxBytes) return fail("the entry is larger than a unit");
        limit = static_cast<std::size_t>(stat.size);  // more than it declares is damage too
    }

    zip_file_t* file = zip_fopen_index(zip, 0, 0);
    if (file == nullptr) return fail("the entry cannot be opened");
    // libzip checks the CRC only on the read after the last byte: read until it returns 0.
    out.resize(limit + 1);
    std::size_t filled = 0;
    bool ok = true;
    while (true) {
        // The buffer is one byte larger than the limit, so a full buffer means the entry gave too
        // much: limit 100 with 101 bytes read fails here.
        if (filled == out.size()) {
            ok = false;
            break;
        }
        zip_int64_t got = zip_fread(file, out.data() + filled, out.size() - filled);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    zip_fclose(file);
    if (!ok) {
        out.clear();
        // More than the limit means the declared size was wrong; anything else, such as a CRC or
        // inflate error, is reported as damaged data.
        return fail(filled > limit ? "the entry is larger than it may be" : "the entry's data are damaged");
    }
    out.resize(filled);
    return true;
}

std::optional<ArchiveDirectory> readArchiveDirectory(std::uint64_t archiveBytes, const ArchiveReader& readArchive,
                                                     std::string* reason) {
    auto fail = [&](const char* why) -> std::optional<ArchiveDirectory> {
        if (reason != nullptr) *reason = why;
        return std::nullopt;
    };
    // The end record alone is 22 bytes.
    if (archiveBytes < kEndOfDirectoryBytes) return fail("the archive is too short to be one");

    // The end record closes the archive, unless a comment follows it: then look further back.
    std::vector<std::byte> tail(std::min<std::uint64_t>(archiveBytes, 256));
    // The first try reads at most the last 256 bytes, which hold an end record with a statement.
    std::uint64_t tailStart = archiveBytes - tail.size();
    if (!readArchive(tailStart, tail)) return fail("the archive cannot be read");
    auto findEnd = [&]() -> std::optional<std::size_t> {
        // Searches backwards from the last possible place. A match must declare a comment that
        // ends exactly at the archive's end.
        for (std::size_t at = tail.size() - kEndOfDirectoryBytes + 1; at-- > 0;) {
            if (loadLittleEndian32(tail.data() + at) == kEndOfDirectorySignature &&
                at + kEndOfDirectoryBytes + load16(tail.data() + at + 20) == tail.size())
                return at;
        }
        return std::nullopt;
    };
    std::optional<std::size_t> end = findEnd();
    if (!end && tail.size() < archiveBytes) {
        // The second try covers the whole span a comment could fill, up to 22 + 65535 bytes.
        tail.resize(std::min<std::uint64_t>(archiveBytes, kEndOfDirectoryBytes + kLargestComment));
        tailStart = archiveBytes - tail.size();
        if (!readArchive(tailStart, tail)) return fail("the archive cannot be read");
        end = findEnd();
    }
    if (!end) return fail("the archive has no end record");
    const std::byte* record = tail.data() + *end;
    if (load16(record + 10) < 1) return fail("the archive holds no entry");
    ArchiveDirectory found;
    // The bytes after the end record are its comment; anything that is not a statement gives no
    // place.
    found.place = statedPlace(std::span<const std::byte>(tail).subspan(*end + kEndOfDirectoryBytes));
    const std::uint64_t directoryOffset = loadLittleEndian32(record + 16);
    // The directory must start inside the archive and leave room for one entry before the end
    // record, whose offset is tailStart + *end.
    if (directoryOffset > tailStart + *end || tailStart + *end - directoryOffset < kDirectoryEntryBytes)
        return fail("the archive's directory lies outside it");

    std::byte entry[kDirectoryEntryBytes];
    if (!readArchive(directoryOffset, entry)) return fail("the archive cannot be read");
    if (loadLittleEndian32(entry) != kDirectoryEntrySignature) return fail("the archive's directory is damaged");
    // Only the first entry's uncompressed size is read.
    found.entryBytes = loadLittleEndian32(entry + 24);
    if (found.entryBytes != UINT32_MAX) return found;

    // A ZIP64 entry keeps its size in an extra field.
    const std::uint64_t extraOffset = directoryOffset + kDirectoryEntryBytes + load16(entry + 28);
    const std::uint16_t extraBytes = load16(entry + 30);
    if (extraOffset + extraBytes > archiveBytes) return fail("the archive's directory is damaged");
    std::vector<std::byte> extra(extraBytes);
    if (!readArchive(extraOffset, extra)) return fail("the archive cannot be read");
    // Walks the id/length pairs; a field that would run past the extra data ends the walk.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = load16(extra.data() + at);
        const std::uint16_t length = load16(extra.data() + at + 2);
        if (at + 4 + length > extra.size()) break;
        // The first 8 bytes of the ZIP64 field are the uncompressed size.
        if (id == kZip64ExtraId && length >= 8) {
            found.entryBytes = load64(extra.data() + at + 4);
            return found;
        }
        at += 4 + length;
    }
    return fail("the archive's directory is damaged");
}

std::optional<ArchiveDirectory> readArchiveDirectory(std::span<const std::byte> archive, std::string* reason) {
    return readArchiveDirectory(
        archive.size(),
        [&](std::uint64_t offset, std::span<std::byte> into) {
            // A read outside the span fails instead of copying.
            if (offset > archive.size() || into.size() > archive.size() - offset) return false;
            std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
            return true;
        },
        reason);
}

platform::IoResult RawImageSectors::readAt(std::uint64_t offset, std::span<std::byte> buffer) {
    if (buffer.empty()) return platform::IoResult::success();
    // Bytes past the image's data read as zeros: with 1000 data bytes, 512 bytes at offset 800
    // read 200 bytes from the file and zero the last 312.
    const std::uint64_t held = offset >= dataBytes_ ? 0 : std::min<std::uint64_t>(buffer.size(), dataBytes_ - offset);
    if (held > 0) {
        // Offsets count from the data; start_ shifts them past the header.
        if (auto read = image_.readAt(start_ + offset, buffer.first(held)); !read) return read;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(held), buffer.end(), std::byte{0});
    return platform::IoResult::success();
}

platform::IoResult RawImageSectors::writeAt(std::uint64_t offset, std::span<const std::byte> data) {
    return image_.writeAt(start_ + offset, data);
}

platform::IoResult RawImageSectors::writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces) {
    return image_.writeGatherAt(start_ + offset, pieces);
}

platform::IoResult RawImageSectors::size(std::uint64_t& bytes) {
    std::uint64_t imageBytes = 0;
    if (auto result = image_.size(imageBytes); !result) return result;
    // A file shorter than the header has 0 data bytes rather than a wrapped size.
    bytes = imageBytes < start_ ? 0 : imageBytes - start_;
    return platform::IoResult::success();
}

}  // namespace vesk::engine
