/*
 * Checks an image without writing, as a restore would read it, and can also hash its data.
 * readImageFacts walks the file first, and its visitor collects each record that keeps the image's
 * order. A raw image is then read in 4 MiB pieces after its header word. The collected records of
 * a compressed image are read through an 8 MiB read-ahead window, unpacked and compared with their
 * declared sizes. Only the first fault is kept, and the hash is set only when there is none.
 */
#include "engine/ImageCheck.h"

#include <algorithm>
#include <vector>

#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "engine/ReadAhead.h"
#include "engine/Sha256.h"
#include "platform/SystemText.h"

namespace vesk::engine {
namespace {

constexpr std::uint64_t kRawReadBytes = 4u << 20;
constexpr std::size_t kRecordWindow = 8u << 20;

void checkRaw(platform::IoHandle& image, ImageCheck& check, Sha256* sha) {
    // The buffer holds one piece; a raw image with no data gets an empty buffer, and the loop does
    // not run.
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min(check.facts.dataBytes, kRawReadBytes)));
    for (std::uint64_t done = 0; done < check.facts.dataBytes;) {
        const std::size_t count = static_cast<std::size_t>(std::min(check.facts.dataBytes - done, kRawReadBytes));
        std::span<std::byte> piece(buffer.data(), count);
        if (auto read = image.readAt(kImageHeaderBytes + done, piece); !read) {
            // A raw image has no records, so the fault is reported as record 0 with the file
            // position, the data offset and the length of the piece that failed.
            check.damage = ImageCheck::Damage{0, kImageHeaderBytes + done, done, count,
                                              "cannot be read: " + platform::describeError(read.error)};
            return;
        }
        if (sha != nullptr) sha->add(piece);
        done += count;
    }
}

}  // namespace

ImageCheck checkImage(platform::IoHandle& image, bool hash) {
    ImageCheck check;
    std::vector<WalkedRecord> records;
    // The visitor is called only for records that passed the walk's checks, so `records` holds
    // those whose headers are sound.
    check.facts = readImageFacts(image, [&](const WalkedRecord& record) { records.push_back(record); });
    if (check.facts.readError != 0) {
        check.readError = check.facts.readError;
        return check;
    }
    if (check.facts.tooShort || check.facts.kind == ImageKind::Unknown) {
        check.notAnImage = true;
        return check;
    }
    Sha256 sha;
    // A null pointer turns off every add below, so a check without hashing reads the same bytes
    // without the hash work.
    Sha256* hashing = hash ? &sha : nullptr;
    if (check.facts.kind == ImageKind::Raw) {
        checkRaw(image, check, hashing);
    } else {
        // The headers are sound up to the walk's damage, if any: unpack those records, then
        // report the walk's damage unless an earlier record is damaged already.
        ReadAhead file(image, check.facts.fileBytes, kRecordWindow);
        platform::ByteBuffer data;
        for (std::size_t k = 0; k < records.size() && !check.damage; ++k) {
            const WalkedRecord& record = records[k];
            auto damaged = [&](std::string what) {
                check.damage = ImageCheck::Damage{k, record.position, record.dataOffset, record.dataBytes, std::move(what)};
            };
            // Unpacking is capped at the size the directory declared for this record, so an entry
            // that grows beyond it fails instead of filling a larger buffer.
            ChunkRecordRead read = readChunkRecord(file, record.position, check.facts.fileBytes, kMaxRecordArchiveBytes);
            if (read.status == ChunkRecordRead::Status::ReadFailed) {
                damaged("cannot be read: " + platform::describeError(read.error));
                // A read failure stops at once; the other faults end the loop through its
                // condition.
                break;
            }
            std::string why;
            if (read.status != ChunkRecordRead::Status::Ok) {
                damaged("its length field is damaged");
            } else if (!extractChunk(read.archive, static_cast<std::size_t>(record.dataBytes), data, &why)) {
                damaged("cannot be unpacked: " + why);
            } else if (data.size() != record.dataBytes) {
                damaged("unpacks to " + std::to_string(data.size()) + " bytes, not the " +
                        std::to_string(record.dataBytes) + " its directory declares");
            } else if (hashing != nullptr) {
                hashing->add(data);
            }
        }
        if (!check.damage && check.facts.damage) {
            const ImageFacts::Damage& walk = *check.facts.damage;
            // The walk's damage has no length of its own. It is placed at the end of the data the
            // sound records declared, with 0 bytes.
            check.damage = ImageCheck::Damage{walk.record, walk.offset, check.facts.dataBytes, 0, walk.what};
        }
    }
    if (hash && !check.damage) {
        // Reached only for an image read through without a fault, so a partly read image never
        // gets a hash.
        check.sha256 = sha.finishHex();
    }
    return check;
}

}  // namespace vesk::engine
