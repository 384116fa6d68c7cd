/*
 * Learns what an image file holds from its size, its header word and, for a compressed image, each
 * record's length field and ZIP directory, without inflating anything. Reads go through a 64 KiB
 * read-ahead window. Each record is framed by readRecordFrame, and its entry size is taken from
 * the directory alone. A RecordSequence then checks the sizes and stated places in order. The
 * first problem ends the walk: a failed read sets readError, and anything else becomes Damage with
 * the number of sound records and the position reached.
 */
#include "engine/ImageFacts.h"

#include <cerrno>

#include "engine/Limits.h"
#include "engine/ReadAhead.h"
#include "engine/RecordSequence.h"
#include "platform/ImageFile.h"

namespace vesk::engine {
namespace {

// A small window is enough, because the walk reads only length fields and directory tails, never
// the record data.
constexpr std::size_t kWalkWindow = 64u << 10;

}  // namespace

ImageFacts readImageFacts(platform::IoHandle& image, const RecordVisitor& visit) {
    ImageFacts facts;
    // A size that cannot be taken is a read error, not damage.
    if (auto sized = image.size(facts.fileBytes); !sized) {
        facts.readError = sized.error;
        return facts;
    }
    if (facts.fileBytes < kImageHeaderBytes) {
        facts.tooShort = true;
        return facts;
    }
    ReadAhead file(image, facts.fileBytes, kWalkWindow);
    std::byte header[kImageHeaderBytes];
    if (auto read = file.readAt(0, header); !read) {
        facts.readError = read.error;
        return facts;
    }
    facts.kind = imageKindOf(loadLittleEndian32(header));
    // A raw image needs no walk: its data are everything after the header word.
    if (facts.kind == ImageKind::Raw) facts.dataBytes = facts.fileBytes - kImageHeaderBytes;
    // Raw and Unknown images stop here; only a compressed image has records to walk.
    if (facts.kind != ImageKind::Compressed) return facts;

    std::uint64_t position = kFirstRecordOffset;
    RecordSequence sequence;
    auto damaged = [&](std::string what) {
        // Records how many records were sound before this one and the position of the length field
        // being read. The lambda returns `facts` so that each check can end the walk in one line.
        facts.damage = ImageFacts::Damage{facts.records, position, std::move(what)};
        return facts;
    };
    while (position < facts.fileBytes) {
        // The format's own reader frames the record; only its directory is read, nothing inflated.
        const RecordFrame frame = readRecordFrame(file, position, facts.fileBytes, kMaxRecordArchiveBytes);
        if (frame.status == RecordFrame::Status::ReadFailed) {
            facts.readError = frame.error;
            return facts;
        }
        if (frame.status == RecordFrame::Status::Damaged) return damaged(frame.damage);
        int readError = 0;
        std::string why;
        auto directory = readArchiveDirectory(
            frame.archiveBytes,
            [&](std::uint64_t offset, std::span<std::byte> into) {
                auto read = file.readAt(frame.archiveStart + offset, into);
                readError = read.error;
                return read.ok();
            },
            &why);
        // A read error inside the directory reader takes precedence over any reason it gave.
        if (readError != 0) {
            facts.readError = readError;
            return facts;
        }
        if (!directory) return damaged("a record is not a ZIP archive: " + why);
        const std::uint64_t size = directory->entryBytes;
        // Both checks come before the sequence, so an oversized or empty entry is never added to
        // it.
        if (size > kMaxUnitBytes) return damaged("a record holds more than a unit");
        if (size == 0) return damaged("a record holds no data");
        if (auto problem = sequence.add(size, directory->place)) return damaged(*problem);
        facts.lengthStated = sequence.lengthStated();
        if (visit) {
            std::optional<std::uint64_t> stated;
            if (directory->place) stated = directory->place->imageDataBytes;
            // dataBytes still holds the sum before this record, which is this record's data
            // offset: records of 100 and 60 bytes give the second the offset 100.
            visit(WalkedRecord{position, frame.archiveBytes, facts.dataBytes, size, stated});
        }
        facts.dataBytes += size;
        ++facts.records;
        position = frame.nextPosition;
    }
    // After the last record, the sequence checks the whole; a problem it reports becomes damage at
    // the position where the walk ended.
    if (auto problem = sequence.end()) return damaged(*problem);
    return facts;
}

ImageFacts readImageFactsAt(const std::string& path) {
    if (auto image = platform::openImageFile(path)) return readImageFacts(*image);
    ImageFacts facts;
    // errno is read straight after the failed open, before any other call can change it.
    facts.readError = errno;
    return facts;
}

}  // namespace vesk::engine
