#include "engine/ContentHash.h"

#include <openssl/evp.h>

#include <memory>

#include "engine/ImageFacts.h"
#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "platform/AlignedBuffer.h"
#include "platform/SystemText.h"

namespace vesk::engine {
namespace {

constexpr std::uint64_t kReadBytes = 4u << 20;

class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        ok_ = context_ != nullptr && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
    }
    void add(std::span<const std::byte> data) {
        ok_ = ok_ && EVP_DigestUpdate(context_.get(), data.data(), data.size()) == 1;
    }
    ContentHash finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {{}, "the hash could not be made"};
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            hex += kDigits[digest[i] >> 4];
            hex += kDigits[digest[i] & 15];
        }
        return {hex, {}};
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
    bool ok_ = false;
};

// Hashes `bytes` bytes of `source` from `offset` on.
ContentHash hashRange(platform::IoHandle& source, std::uint64_t offset, std::uint64_t bytes, Sha256& sha) {
    platform::AlignedBuffer buffer(static_cast<std::size_t>(std::min(bytes, kReadBytes)) + 4096);
    if (buffer.data() == nullptr) return {{}, "not enough memory"};
    for (std::uint64_t done = 0; done < bytes;) {
        const std::size_t count = static_cast<std::size_t>(std::min(bytes - done, kReadBytes));
        std::span<std::byte> piece(buffer.data(), count);
        if (auto read = source.readAt(offset + done, piece); !read)
            return {{}, "cannot read at byte " + std::to_string(offset + done) + ": " + platform::describeError(read.error)};
        sha.add(piece);
        done += count;
    }
    return sha.finish();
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
    if (facts.kind == ImageKind::Raw) return hashRange(image, kImageHeaderBytes, facts.dataBytes, sha);
    platform::ByteBuffer data;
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
    return sha.finish();
}

}  // namespace vesk::engine
