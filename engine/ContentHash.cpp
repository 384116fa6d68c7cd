/*
 * Computes the SHA-256 of a disk's first bytes or of the data an image holds, turning every
 * failure into a ContentHash with an empty hex and a reason. A disk and a raw image both go
 * through hashRange, which feeds one Sha256 in pieces of at most 4 MiB. A compressed image is
 * first walked by readImageFacts so that damage is refused before any hashing. Its records are
 * then read and unpacked in file order, and each unit's bytes are added, so the hash covers the
 * data a restore would write rather than the file itself.
 */
#include "engine/ContentHash.h"

#include "engine/ImageFacts.h"
#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "engine/Sha256.h"
#include "platform/AlignedBuffer.h"
#include "platform/SystemText.h"

namespace vesk::engine {
namespace {

// Largest piece read at once: a 10 MiB range is read in pieces of 4, 4 and 2 MiB.
constexpr std::uint64_t kReadBytes = 4u << 20;

// An empty hex from finishHex is taken as failure, so a result never has both fields empty.
ContentHash finish(Sha256& sha) {
    std::string hex = sha.finishHex();
    if (hex.empty()) return {{}, "the hash could not be made"};
    return {hex, {}};
}

// Hashes `bytes` bytes of `source` from `offset` on.
ContentHash hashRange(platform::IoHandle& source, std::uint64_t offset, std::uint64_t bytes, Sha256& sha) {
    // Sized for the largest piece rather than the whole range, so memory stays near 4 MiB whatever
    // `bytes` is. With zero bytes the loop never runs, and the result is the hash of nothing.
    platform::AlignedBuffer buffer(static_cast<std::size_t>(std::min(bytes, kReadBytes)) + 4096);
    if (buffer.data() == nullptr) return {{}, "not enough memory"};
    for (std::uint64_t done = 0; done < bytes;) {
        const std::size_t count = static_cast<std::size_t>(std::min(bytes - done, kReadBytes));
        std::span<std::byte> piece(buffer.data(), count);
        // A failed read ends the hash at once and names the absolute offset where that piece
        // began.
        if (auto read = source.readAt(offset + done, piece); !read)
            return {{}, "cannot read at byte " + std::to_string(offset + done) + ": " + platform::describeError(read.error)};
        sha.add(piece);
        done += count;
    }
    return finish(sha);
}

}  // namespace

ContentHash hashDisk(platform::IoHandle& disk, std::uint64_t bytes) {
    Sha256 sha;
    return hashRange(disk, 0, bytes, sha);
}

ContentHash hashImage(platform::IoHandle& image) {
    const ImageFacts facts = readImageFacts(image);
    if (facts.readError != 0) return {{}, "cannot read the image: " + platform::describeError(facts.readError)};
    if (facts.tooShort || facts.kind == ImageKind::Unknown) return {{}, "this file is not an image of this program"};
    if (facts.damage) return {{}, "the image is damaged at record " + std::to_string(facts.damage->record) + ": " + facts.damage->what};
    Sha256 sha;
    // A raw image's data are the file after its header word, so this is the hash of those bytes
    // alone.
    if (facts.kind == ImageKind::Raw) return hashRange(image, kImageHeaderBytes, facts.dataBytes, sha);
    platform::ByteBuffer data;
    // Records run from the first record offset to the end of the file, each record's nextPosition
    // leading to the next; `data` is reused for every unit.
    for (std::uint64_t position = kFirstRecordOffset; position < facts.fileBytes;) {
        ChunkRecordRead record = readChunkRecord(image, position, facts.fileBytes, kMaxRecordArchiveBytes);
        if (record.status != ChunkRecordRead::Status::Ok)
            return {{}, "cannot read the record at byte " + std::to_string(position)};
        std::string reason;
        if (!extractChunk(record.archive, kMaxUnitBytes, data, &reason))
            return {{}, "the record at byte " + std::to_string(position) + " cannot be unpacked: " + reason};
        sha.add(data);
        position = record.nextPosition;
    }
    return finish(sha);
}

}  // namespace vesk::engine
