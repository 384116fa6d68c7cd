/*
 * Reads the unpacked size a packed file records, without unpacking it. For xz, liblzma's file-info
 * decoder reads the stream indexes and the code seeks wherever it asks. For zstd, frame and block
 * headers are walked, summing each frame's content size and skipping skippable frames. Any read
 * failure or malformed structure gives nothing, and recordedSize gives nothing for the other
 * packings.
 */
#include "streams/RecordedSize.h"

#include <lzma.h>
#include <zstd.h>

#include <array>
#include <vector>

namespace vesk::streams {
namespace {

std::optional<std::uint64_t> xzSize(platform::IoHandle& file, std::uint64_t fileBytes) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_index* index = nullptr;
    // No memory limit, and the file's size so the decoder can find the end it reads back from.
    if (lzma_file_info_decoder(&stream, &index, UINT64_MAX, fileBytes) != LZMA_OK) return std::nullopt;
    std::vector<std::uint8_t> input(64u << 10);
    std::uint64_t position = 0;
    std::optional<std::uint64_t> size;
    // The decoder asks for the places it needs (the streams' footers and indexes, from the end).
    while (true) {
        // Input is read only once the decoder has taken all it was given; a seek zeroes avail_in
        // so the next read starts at the asked place.
        if (stream.avail_in == 0 && position < fileBytes) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), fileBytes - position));
            if (!file.readAt(position, {reinterpret_cast<std::byte*>(input.data()), count})) break;
            stream.next_in = input.data();
            stream.avail_in = count;
            position += count;
        }
        const lzma_ret status = lzma_code(&stream, position >= fileBytes ? LZMA_FINISH : LZMA_RUN);
        if (status == LZMA_SEEK_NEEDED) {
            position = stream.seek_pos;
            stream.avail_in = 0;
            continue;
        }
        if (status == LZMA_STREAM_END) {
            size = lzma_index_uncompressed_size(index);
            break;
        }
        if (status != LZMA_OK) break;
    }
    // Both are released on every way out of the loop; a failed read or error leaves size empty.
    if (index != nullptr) lzma_index_end(index, nullptr);
    lzma_end(&stream);
    return size;
}

// The longest header zstdHeaderBytes can give: 4 + 1 + 1 + 4 + 8 = 18 bytes.
constexpr std::size_t kZstdLongestHeader = 18;

// A frame header's length from its descriptor byte (the byte after the magic number).
std::size_t zstdHeaderBytes(std::uint8_t descriptor) {
    static constexpr std::size_t dictionaryIdBytes[] = {0, 1, 2, 4};
    const bool singleSegment = (descriptor & 0x20) != 0;
    const unsigned sizeFlag = descriptor >> 6;
    // Example: descriptor 0x24 has the 0x20 bit set, size flag 0 and dictionary bits 0, so 4 + 1 +
    // 0 + 0 + 1 = 6 bytes; a size flag of 3 gives an 8-byte content size.
    const std::size_t contentSizeBytes = sizeFlag == 0 ? (singleSegment ? 1 : 0) : std::size_t{1} << sizeFlag;
    return 4 + 1 + (singleSegment ? 0 : 1) + dictionaryIdBytes[descriptor & 3] + contentSizeBytes;
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// Walks the frames by their headers and their blocks' headers; nothing is unpacked.
std::optional<std::uint64_t> zstdSize(platform::IoHandle& file, std::uint64_t fileBytes) {
    std::uint64_t position = 0, total = 0;
    bool anyFrame = false;
    std::array<std::uint8_t, kZstdLongestHeader> header{};
    auto readAt = [&](std::uint64_t at, std::size_t count) {
        return at <= fileBytes && count <= fileBytes - at &&
               file.readAt(at, {reinterpret_cast<std::byte*>(header.data()), count}).ok();
    };
    while (position < fileBytes) {
        if (!readAt(position, 8)) return std::nullopt;
        const std::uint32_t magic = littleEndian32(header.data());
        // A skippable frame is skipped as its 8 header bytes plus the length stored in the second
        // four.
        if ((magic & 0xFFFFFFF0u) == ZSTD_MAGIC_SKIPPABLE_START) {
            position += 8 + std::uint64_t{littleEndian32(header.data() + 4)};
            continue;
        }
        if (magic != ZSTD_MAGICNUMBER) return std::nullopt;
        // Near the file's end fewer than 18 bytes may remain; the header is read from what is
        // there, and its length is checked against that count.
        const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(header.size(), fileBytes - position));
        if (!readAt(position, available)) return std::nullopt;
        const std::size_t headerBytes = zstdHeaderBytes(header[4]);
        const unsigned long long content = ZSTD_getFrameContentSize(header.data(), available);
        if (headerBytes > available || content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR)
            return std::nullopt;
        const bool checksum = (header[4] & 0x04) != 0;
        position += headerBytes;
        for (bool last = false; !last;) {
            if (!readAt(position, 3)) return std::nullopt;
            // A three-byte little-endian block header: bit 0 marks the last block, bits 1-2 give
            // the type, and the rest gives the size to skip.
            const std::uint32_t block = std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 | std::uint32_t{header[2]} << 16;
            last = (block & 1) != 0;
            const std::uint32_t type = (block >> 1) & 3;
            if (type == 3) return std::nullopt;
            // An RLE block stores its one byte.
            position += 3 + (type == 1 ? 1 : block >> 3);
        }
        // Four checksum bytes follow the last block when the descriptor has its 0x04 bit.
        if (checksum) position += 4;
        if (position > fileBytes) return std::nullopt;
        total += content;
        anyFrame = true;
    }
    // A file of skippable frames alone records no size.
    if (!anyFrame) return std::nullopt;
    return total;
}

}  // namespace

std::optional<std::uint64_t> recordedSize(Packing packing, platform::IoHandle& file, std::uint64_t fileBytes) {
    switch (packing) {
        case Packing::Xz: return xzSize(file, fileBytes);
        case Packing::Zstd: return zstdSize(file, fileBytes);
        case Packing::Gzip:
        case Packing::Bzip2:
        case Packing::None: break;
    }
    return std::nullopt;
}

}  // namespace vesk::streams
