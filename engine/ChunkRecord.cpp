/*
 * Packs a unit of bytes into an in-memory zip holding one deflated entry, and stores it in an
 * image as a record: a 4-byte little-endian length, then the archive. Writing runs packChunk, then
 * appendChunkRecord. Reading runs readChunkRecord, which checks the length against the file size
 * and a caller's limit, then extractChunk. extractChunk unpacks the first entry within a byte
 * limit and reads until libzip has checked the CRC.
 */
#include "engine/ChunkRecord.h"

#include <cstring>
#include <zip.h>

namespace vesk::engine {
namespace {

constexpr zip_uint32_t kDosArchiveAttribute = 0x20;
constexpr zip_uint32_t kDeflateLevel = 6;

// Owns a zip_source_t reference.
struct SourceRef {
    // Frees its reference on every return after the buffer source is created.
    zip_source_t* source = nullptr;
    ~SourceRef() {
        if (source != nullptr) zip_source_free(source);
    }
};

}  // namespace

// 0x12345678 is stored as the bytes 78 56 34 12, lowest first.
void storeLittleEndian32(std::byte* target, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) target[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

std::uint32_t loadLittleEndian32(const std::byte* source) {
    std::uint32_t value = 0;
    // Starts from the highest byte and shifts each lower byte in, the inverse of
    // storeLittleEndian32.
    for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(source[i]);
    return value;
}

std::optional<platform::ByteBuffer> packChunk(std::span<const std::byte> unit, std::time_t packedAt) {
    zip_error_t error;
    zip_error_init(&error);
    SourceRef archive{zip_source_buffer_create(nullptr, 0, 0, &error)};
    zip_error_fini(&error);
    if (archive.source == nullptr) return std::nullopt;
    // The extra reference keeps the buffer source alive after zip_close or zip_discard drops
    // theirs, so the written archive can be read back; SourceRef drops this one.
    zip_source_keep(archive.source);  // stays ours after zip_close

    zip_error_init(&error);
    zip_t* zip = zip_open_from_source(archive.source, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (zip == nullptr) {
        return std::nullopt;
    }
    // With freep 0 the unit is not copied; it must stay valid until zip_close reads it, which
    // happens within this call.
    zip_source_t* data = zip_source_buffer(zip, unit.data(), unit.size(), 0);
    zip_int64_t index = data == nullptr ? -1 : zip_file_add(zip, "", data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source that zip_file_add did not take is still the caller's to free.
        if (data != nullptr) zip_source_free(data);
        zip_discard(zip);
        return std::nullopt;
    }
    auto entry = static_cast<zip_uint64_t>(index);
    // Deflate level, DOS attributes and the time are set per entry. zip_close then writes the
    // finished archive into the buffer source; any failure discards the archive.
    if (zip_set_file_compression(zip, entry, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_external_attributes(zip, entry, 0, ZIP_OPSYS_DOS, kDosArchiveAttribute) != 0 ||
        zip_file_set_mtime(zip, entry, packedAt, 0) != 0 || zip_close(zip) != 0) {
        zip_discard(zip);
        return std::nullopt;
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size of the written archive comes from the buffer source itself.
    if (zip_source_stat(archive.source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return std::nullopt;
    platform::ByteBuffer bytes(stat.size);
    if (zip_source_open(archive.source) != 0) return std::nullopt;
    zip_int64_t got = zip_source_read(archive.source, bytes.data(), bytes.size());
    zip_source_close(archive.source);
    // A short read back gives nothing rather than a partial archive.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) return std::nullopt;
    return bytes;
}

platform::IoResult appendChunkRecord(platform::IoHandle& image, std::uint64_t& position,
                                     std::span<const std::byte> archive) {
    std::byte length[4];
    storeLittleEndian32(length, static_cast<std::uint32_t>(archive.size()));
    // Length and archive go out in one gather write; the const_cast only fits iovec's pointer
    // type, and the archive is only read.
    iovec pieces[2] = {{length, 4}, {const_cast<std::byte*>(archive.data()), archive.size()}};
    platform::IoResult result = image.writeGatherAt(position, pieces);
    // A 1000-byte archive written at 0 leaves position at 1004.
    position += 4 + archive.size();
    return result;
}

ChunkRecordRead readChunkRecord(platform::IoHandle& image, std::uint64_t position, std::uint64_t fileSize,
                                std::uint64_t maxArchiveBytes) {
    ChunkRecordRead record;
    // At least the 4 length bytes must lie inside the file; too few is Damaged, while an I/O
    // failure is ReadFailed.
    if (position > fileSize || fileSize - position < 4) {
        record.status = ChunkRecordRead::Status::Damaged;
        return record;
    }
    std::byte length[4];
    if (!image.readAt(position, length)) {
        record.status = ChunkRecordRead::Status::ReadFailed;
        return record;
    }
    std::uint64_t archiveBytes = loadLittleEndian32(length);
    // The subtraction cannot wrap, since at least 4 bytes are known to remain. With fileSize 100
    // and position 90, the archive may be at most 6 bytes.
    if (archiveBytes > maxArchiveBytes || archiveBytes > fileSize - position - 4) {
        record.status = ChunkRecordRead::Status::Damaged;
        return record;
    }
    record.archive.resize(archiveBytes);
    if (!image.readAt(position + 4, record.archive)) {
        record.status = ChunkRecordRead::Status::ReadFailed;
        return record;
    }
    // nextPosition is set only when the whole record was read.
    record.nextPosition = position + 4 + archiveBytes;
    return record;
}

bool extractChunk(std::span<const std::byte> archive, std::size_t maxBytes, platform::ByteBuffer& out,
                  std::string* reason) {
    auto fail = [&](const char* why) {
        if (reason != nullptr) *reason = why;
        return false;
    };
    // out is empty after every failure: it is cleared here, and again when a read fails.
    out.clear();
    zip_error_t error;
    zip_error_init(&error);
    // The archive bytes are wrapped without a copy. The source is freed here if opening fails;
    // otherwise the archive holds it and zip_discard releases it.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return fail("the archive cannot be read");
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (zip == nullptr) {
        zip_source_free(source);
        return fail("the archive cannot be opened");
    }
    struct Closer {
        zip_t* zip;
        ~Closer() { zip_discard(zip); }
    } closer{zip};

    // Only the first entry is read; any others are ignored.
    if (zip_get_num_entries(zip, 0) < 1) return fail("the archive holds no entry");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, 0, 0, &stat) != 0) return fail("the entry cannot be read");
    std::size_t limit = maxBytes;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
        if (stat.size > maxBytes) return fail("the entry is larger than a unit");
        // A declared size lowers the limit, so reading more than the entry claims fails as well.
        limit = static_cast<std::size_t>(stat.size);  // more than it declares is damage too
    }

    zip_file_t* file = zip_fopen_index(zip, 0, 0);
    if (file == nullptr) return fail("the entry cannot be opened");
    // libzip checks the CRC only on the read after the last byte: read until it returns 0.
    out.resize(limit + 1);
    std::size_t filled = 0;
    bool ok = true;
    while (true) {
        if (filled == out.size()) {
            ok = false;
            break;
        }
        // An entry of exactly limit bytes still gets one more read, which returns 0 once the CRC
        // matches.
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
        // Overflow and read errors, CRC mismatches included, are told apart by how much was
        // filled.
        return fail(filled > limit ? "the entry is larger than it may be" : "the entry's data are damaged");
    }
    out.resize(filled);
    return true;
}

}  // namespace vesk::engine
