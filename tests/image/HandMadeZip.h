#pragma once

// Single-entry ZIP archives built byte by byte with zlib, independent of the ZIP library the
// engine uses, so fixtures can say things that library would never write.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <zlib.h>

namespace vesk::test {

inline std::span<const std::byte> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

template <typename Buffer>
std::string asString(const Buffer& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::uint32_t crcOf(std::string_view data) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A raw deflate stream (no zlib header) of `data`.
inline std::string deflateRaw(std::string_view data, int level = 6) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

// `count` empty, non-final stored blocks: five bytes each that inflate to nothing. Put before a
// stream, they make an archive as long as wanted without changing what it holds.
inline std::string emptyStoredBlocks(std::size_t count) {
    std::string blocks;
    blocks.reserve(count * 5);
    for (std::size_t i = 0; i < count; ++i) blocks.append("\x00\x00\x00\xFF\xFF", 5);
    return blocks;
}

inline void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One entry with an empty name, method 8, whose headers declare `crc` and `declaredSize`
// whatever `deflated` really holds; `comment` is the archive's comment.
inline std::string zipArchive(std::string_view deflated, std::uint32_t crc, std::uint32_t declaredSize,
                              std::string_view comment = {}) {
    constexpr std::uint32_t kTime = (12 << 11), kDate = ((2020 - 1980) << 9) | (6 << 5) | 15;
    std::string zip;
    put32(zip, 0x04034b50);
    put16(zip, 20);  // version needed
    put16(zip, 0);   // flags
    put16(zip, 8);   // deflate
    put16(zip, kTime);
    put16(zip, kDate);
    put32(zip, crc);
    put32(zip, static_cast<std::uint32_t>(deflated.size()));
    put32(zip, declaredSize);
    put16(zip, 0);  // name
    put16(zip, 0);  // extra
    zip.append(deflated);
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20);  // made by: DOS
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, 8);
    put16(zip, kTime);
    put16(zip, kDate);
    put32(zip, crc);
    put32(zip, static_cast<std::uint32_t>(deflated.size()));
    put32(zip, declaredSize);
    put16(zip, 0);  // name
    put16(zip, 0);  // extra
    put16(zip, 0);  // comment
    put16(zip, 0);  // disk
    put16(zip, 0);  // internal attributes
    put32(zip, 0x20);
    put32(zip, 0);  // local header offset
    const auto directoryBytes = static_cast<std::uint32_t>(zip.size()) - directoryAt;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, directoryBytes);
    put32(zip, directoryAt);
    put16(zip, static_cast<std::uint32_t>(comment.size()));
    zip.append(comment);
    return zip;
}

inline std::string zipArchive(std::string_view data, std::string_view comment = {}) {
    return zipArchive(deflateRaw(data), crcOf(data), static_cast<std::uint32_t>(data.size()), comment);
}

inline std::uint32_t get16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t get32(std::string_view bytes, std::size_t at) { return get16(bytes, at) | (get16(bytes, at + 2) << 16); }

// Where an archive's end record starts: the last one whose comment reaches the archive's end.
inline std::size_t endRecordOf(std::string_view archive) {
    for (std::size_t at = archive.size() < 22 ? 0 : archive.size() - 22 + 1; at-- > 0;)
        if (get32(archive, at) == 0x06054b50 && at + 22 + get16(archive, at + 20) == archive.size()) return at;
    throw std::runtime_error("the archive has no end record");
}

inline void set32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    put32(field, value);
    bytes.replace(at, 4, field);
}

}  // namespace vesk::test
