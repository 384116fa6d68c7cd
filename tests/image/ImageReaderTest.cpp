// Random access to images: every read gives the disk's bytes, raw or compressed, from any offset
// and of any length; what the image does not know (a damaged record, sectors its map marks as
// never read) fails with EIO for exactly those bytes; the cache stays within its budget; and the
// check finds a damaged byte in any record.

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "engine/ImageCheck.h"
#include "engine/ImageReader.h"
#include "engine/Sha256.h"
#include "engine/UnreadRanges.h"
#include "platform/ImageFile.h"
#include "tests/engine/EngineHarness.h"
#include "tests/image/HandMadeZip.h"

namespace vesk::test {
namespace {

using engine::ImageReader;
using engine::OperationKind;
using engine::RunOutcome;

// 1,000 sectors, 63 to a track: 15 unit records of 32,256 bytes, then 55 single-sector records.
const Geometry kDisk{1000, 63, 512};

struct Image {
    std::string disk;
    std::string path;
    std::vector<std::uint64_t> recordPositions;  // of each record's length field
};

// Reads the 4-byte little-endian length field at `at`, taking the highest byte first and shifting
// each next byte in below it: bytes 10 27 00 00 give 0x2710, that is 10,000.
std::uint32_t lengthAt(const std::string& image, std::uint64_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(image[at + i]);
    return value;
}

// The disk imaged by the engine into `dir`, as a run of vesk-cli image would write it.
Image makeImage(const TempDir& dir, bool compressed, const Geometry& geometry = kDisk, std::uint32_t seed = 5) {
    MemoryDisk source(geometry.bytes(), geometry.bytesPerSector);
    source.fillPattern(seed);
    EngineHarness h(geometry);
    // The disk's bytes are taken from the source before the run, so tests compare reads against
    // exactly what was imaged; raw and compressed images get different names and can share one
    // `dir`.
    Image made{source.contents(), dir.file(compressed ? "disk.vimg" : "disk.img"), {}};
    h.choices.compress = compressed;
    h.prepare(OperationKind::Image, source.handle(), platform::createImageFile(made.path), made.path);
    if (h.run() != RunOutcome::Completed) throw std::runtime_error("cannot make the image");
    if (compressed) {
        const std::string bytes = readFileBytes(made.path);
        // Walks the records after the 4-byte header: each is a length field followed by that many
        // bytes, so a record at 4 with length L puts the next at 8 + L; the walk stops once fewer
        // than 4 bytes remain.
        for (std::uint64_t at = 4; at + 4 <= bytes.size(); at += 4 + lengthAt(bytes, at)) made.recordPositions.push_back(at);
    }
    return made;
}

// `error` is 0 on success; `bytes` is left empty whenever the read failed.
struct ReadResult {
    int error = 0;
    std::string bytes;
};

ReadResult readFrom(ImageReader& reader, std::uint64_t offset, std::uint64_t length) {
    std::string bytes(length, '\0');
    auto read = reader.readAt(offset, std::span(reinterpret_cast<std::byte*>(bytes.data()), bytes.size()));
    // The error is copied whether or not the read succeeded, so callers can check for EIO or
    // EINVAL.
    return {read.error, read ? bytes : std::string()};
}

// A failed open records a non-fatal failure with the reader's stated problem and returns null, so
// callers still need ASSERT_TRUE on the result.
std::unique_ptr<ImageReader> openReader(const std::string& path, ImageReader::Options options = {}) {
    auto opened = ImageReader::open(path, options);
    if (!opened.reader) ADD_FAILURE() << opened.problem;
    return std::move(opened.reader);
}

// One track of 63 sectors is 32,256 bytes; the 15 units end at 483,840, where the single-sector
// records begin.
constexpr std::uint64_t kUnit = 63 * 512;
constexpr std::uint64_t kTail = 15 * kUnit;  // where the single-sector records start

struct Span {
    const char* what;
    std::uint64_t offset;
    std::uint64_t length;
};

// Each span sits on a boundary: kUnit - 7 for 14 bytes crosses at 32,256; kUnit - 1 for 2 * kUnit
// + 2 runs from the last byte of unit 0 to the first byte of unit 3; kTail - 300 for 900 ends 600
// bytes into the single sectors.
const Span kSpans[] = {
    {"the first byte", 0, 1},
    {"the whole disk", 0, 512000},
    {"inside one unit", 100, 4096},
    {"across a unit boundary", kUnit - 7, 14},
    {"across three units", kUnit - 1, 2 * kUnit + 2},
    {"from the last unit into the single sectors", kTail - 300, 900},
    {"one single sector", kTail + 512 * 10, 512},
    {"the last byte", 512000 - 1, 1},
};

TEST(ImageReader, ReadsEqualTheDiskAtAnyOffsetAndLengthInBothKinds) {
    TempDir dir;
    for (bool compressed : {false, true}) {
        const Image image = makeImage(dir, compressed);
        auto reader = openReader(image.path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->dataBytes(), kDisk.bytes());
        for (const Span& span : kSpans) {
            SCOPED_TRACE(std::string(compressed ? "compressed: " : "raw: ") + span.what);
            const ReadResult read = readFrom(*reader, span.offset, span.length);
            ASSERT_EQ(read.error, 0);
            EXPECT_TRUE(read.bytes == image.disk.substr(span.offset, span.length));
        }
        // Random 4 KiB reads, as a file system's are, in no order.
        std::mt19937_64 random(7);
        // The fixed seed repeats the same offsets on every run, and each offset is below the data
        // size minus 4096, so every read ends inside the data.
        for (int i = 0; i < 300; ++i) {
            const std::uint64_t offset = random() % (kDisk.bytes() - 4096);
            const ReadResult read = readFrom(*reader, offset, 4096);
            ASSERT_EQ(read.error, 0) << "at " << offset;
            ASSERT_TRUE(read.bytes == image.disk.substr(offset, 4096)) << "at " << offset;
        }
        // Two bytes from the last byte end one byte past the data; the whole read fails with
        // EINVAL rather than returning a short read.
        EXPECT_EQ(readFrom(*reader, kDisk.bytes() - 1, 2).error, EINVAL) << "a read past the data";
    }
}

TEST(ImageReader, CacheStaysWithinItsBudgetWhateverIsRead) {
    // 20 MiB in units of 510 KiB, read front to back and at random from three threads at once.
    const Geometry large{10240, 255, 2048};
    TempDir dir;
    const Image image = makeImage(dir, true, large, 9);
    ImageReader::Options options;
    // An 8 MiB budget holds about 16 of the 510 KiB units, far fewer than the 40 read, so the
    // cache has to evict.
    options.cacheBytes = 8u << 20;
    auto reader = openReader(image.path, options);
    ASSERT_TRUE(reader);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937_64 random(t);
            for (int i = 0; i < 60; ++i) {
                // Thread 0 steps through 512 KiB offsets and wraps after 40 reads; its last read,
                // at 39 * 524,288, ends at 20,512,768, inside the data. The other threads read at
                // random below the end minus 64 KiB.
                const std::uint64_t offset = t == 0 ? (i % 40) * (512u << 10) : random() % (large.bytes() - 65536);
                const ReadResult read = readFrom(*reader, offset, 65536);
                // Mismatches are counted in an atomic and checked once, after every thread has
                // joined.
                if (read.error != 0 || read.bytes != image.disk.substr(offset, 65536)) ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // A peak above zero shows the cache was used at all; the second check holds it to the budget
    // across all threads.
    EXPECT_GT(reader->peakCachedBytes(), 0u);
    EXPECT_LE(reader->peakCachedBytes(), options.cacheBytes);
}

// The image with its byte at `at` inverted.
void flipByte(const std::string& path, std::uint64_t at) {
    std::string bytes = readFileBytes(path);
    // Inverting every bit changes the byte whatever its value.
    bytes[at] = static_cast<char>(~bytes[at]);
    writeFileBytes(path, bytes);
}

TEST(ImageReader, DamageFailsOnlyTheBytesItHides) {
    struct Case {
        const char* what;
        std::size_t record;  // damaged
        bool lengthField;    // the length field rather than the deflated data
        std::uint64_t firstUnreadable, endUnreadable;  // data bytes that must fail
    };
    const Case cases[] = {
        {"a byte of a unit's deflated data", 4, false, 4 * kUnit, 5 * kUnit},
        {"a byte of a single sector's data", 20, false, kTail + 5 * 512, kTail + 6 * 512},
        // The records after it cannot be found, but the image states its size: the disk keeps it.
        {"a unit's length field", 6, true, 6 * kUnit, kDisk.bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Image image = makeImage(dir, true);
        const std::uint64_t position = image.recordPositions[c.record];
        // Position + 3 is the high byte of the little-endian length field; for a unit record it is
        // 0 and becomes 0xFF, stating a length far past the file's end. Otherwise the flipped byte
        // lies 60 bytes into the record's archive.
        flipByte(image.path, c.lengthField ? position + 3 : position + 4 + 60);
        auto reader = openReader(image.path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->dataBytes(), kDisk.bytes());
        // Every sector is read on its own, so the EIO range is checked to the sector. Record 20 is
        // single sector 5, making kTail + 2,560 the first failing byte.
        for (std::uint64_t sector = 0; sector < kDisk.sectors; ++sector) {
            const std::uint64_t offset = sector * 512;
            const bool unreadable = offset >= c.firstUnreadable && offset < c.endUnreadable;
            const ReadResult read = readFrom(*reader, offset, 512);
            ASSERT_EQ(read.error, unreadable ? EIO : 0) << "sector " << sector;
            if (!unreadable) {
                ASSERT_TRUE(read.bytes == image.disk.substr(offset, 512)) << "sector " << sector;
            }
        }
    }
}

// Only the 512 bytes at 0x1000 (sector 8) and the 1,024 bytes at 0x11200 (sectors 137 and 138) are
// marked unread. The map stops at 0x7BA00, short of 512,000 bytes, and the bytes past it read
// normally, as the expectation below shows.
TEST(ImageReader, SectorsTheMapMarksAsNeverReadFailInBothKinds) {
    // ddrescue's statuses: only '+' was copied.
    const std::string map =
        "# Mapfile. Created by Vesk Plenmar\n"
        "0x00000000     +               1\n"
        "0x00000000  0x00001000  +\n"
        "0x00001000  0x00000200  -\n"
        "0x00001200  0x00010000  +\n"
        "0x00011200  0x00000400  ?\n"
        "0x00011600  0x0006A400  +\n";
    TempDir dir;
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        const Image image = makeImage(dir, compressed);
        // The reader finds the map by appending ".map" to the image's path.
        writeFileBytes(image.path + ".map", map);
        auto reader = openReader(image.path);
        ASSERT_TRUE(reader);
        for (std::uint64_t sector = 0; sector < kDisk.sectors; ++sector) {
            const std::uint64_t offset = sector * 512;
            const bool unread = (offset >= 0x1000 && offset < 0x1200) || (offset >= 0x11200 && offset < 0x11600);
            ASSERT_EQ(readFrom(*reader, offset, 512).error, unread ? EIO : 0) << "sector " << sector;
        }
        // A read from 0x800 to 0x1800 only partly overlaps the unread range at 0x1000, and still
        // the whole read fails.
        EXPECT_EQ(readFrom(*reader, 0x800, 0x1000).error, EIO) << "a read reaching into a range";
    }
}

TEST(ImageReader, RefusesWhatIsNoImageOrHasAMapThatIsNone) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string image;
        std::optional<std::string> map;
        const char* problem;
    };
    const Image good = makeImage(dir, true);
    const std::string goodBytes = readFileBytes(good.path);
    const Case cases[] = {
        {"another file", "PK\x03\x04 not ours", std::nullopt, "not an image"},
        {"a header alone", goodBytes.substr(0, 4), std::nullopt, "holds no data"},
        {"a map that is none", goodBytes, std::string("hello\n"), "cannot be read as a mapfile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir own;
        writeFileBytes(own.file("x.img"), c.image);
        if (c.map) writeFileBytes(own.file("x.img.map"), *c.map);
        auto opened = ImageReader::open(own.file("x.img"));
        EXPECT_FALSE(opened.reader);
        EXPECT_NE(opened.problem.find(c.problem), std::string::npos) << opened.problem;
    }
    // A missing file reports ENOENT in `error` rather than as problem text.
    EXPECT_EQ(ImageReader::open(dir.file("missing.img")).error, ENOENT);
}

TEST(UnreadRanges, ReadsMapfilesAsDdrescueWritesThem) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::vector<engine::ByteRange>> unread;
    };
    // In the second case the lines cover 0..512 '-', 512..1024 '*', 1024..1536 '/', 1536..2048
    // '+', and 2048..2560 '?'. The first three join into {0, 1536}; the '+' breaks the run,
    // leaving {2048, 512}. A missing position line or a malformed line gives no ranges at all.
    const Case cases[] = {
        {"all copied", "# c\n0x0 +\n0x0 0x1000 +\n", std::vector<engine::ByteRange>{}},
        {"every status but + is unread, neighbours joined",
         "0x0 ? 1\n0 512 -\n512 512 *\n1024 0x200 /\n0x600 0x200 +\n0x800 0x200 ?\n",
         std::vector<engine::ByteRange>{{0, 1536}, {2048, 512}}},
        {"carriage returns and blank lines", "0x0 +\r\n\r\n0x10 0x10 -\r\n", std::vector<engine::ByteRange>{{16, 16}}},
        {"no position line", "# only comments\n", std::nullopt},
        {"a status that is none", "0x0 +\n0x0 0x10 x\n", std::nullopt},
        {"a size that is no number", "0x0 +\n0x0 zz -\n", std::nullopt},
        {"a line with a word too many", "0x0 +\n0x0 0x10 - 4\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = engine::UnreadRanges::fromMapfile(c.text);
        // Whether the text parsed is compared first, so ranges are only compared when both sides
        // have them.
        ASSERT_EQ(parsed.has_value(), c.unread.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->ranges(), *c.unread);
        }
    }
}

std::string sha256Of(const std::string& bytes) {
    engine::Sha256 sha;
    sha.add(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
    return sha.finishHex();
}

// `hash` decides whether the check computes the SHA-256 of the data.
engine::ImageCheck checkFile(const std::string& path, bool hash) {
    auto image = platform::openImageFile(path);
    if (!image) throw std::runtime_error("cannot open " + path);
    return engine::checkImage(*image, hash);
}

TEST(ImageCheck, WholeImagesGiveTheDisksHash) {
    TempDir dir;
    for (bool compressed : {false, true}) {
        const Image image = makeImage(dir, compressed);
        const engine::ImageCheck check = checkFile(image.path, true);
        EXPECT_TRUE(check.whole());
        EXPECT_EQ(check.facts.dataBytes, kDisk.bytes());
        // Raw and compressed images of one disk both hash to the disk's bytes.
        EXPECT_EQ(check.sha256, sha256Of(image.disk));
    }
}

TEST(ImageCheck, FindsAFlippedByteInAnyRecord) {
    TempDir dir;
    const Image image = makeImage(dir, true);
    const std::string good = readFileBytes(image.path);
    for (std::size_t k = 0; k < image.recordPositions.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        // A byte of the deflated data, halfway through the archive's local entry.
        const std::uint64_t position = image.recordPositions[k];
        // Skips the length field and the 30-byte local header, then goes halfway through what is
        // left once the fixed sizes of the local header, central directory entry (46) and end
        // record (22), and a further 48 bytes, are subtracted.
        const std::uint64_t at = position + 4 + 30 + (lengthAt(good, position) - 30 - 46 - 22 - 48) / 2;
        // The good image is written back each time, so exactly one record is damaged per
        // iteration.
        writeFileBytes(image.path, good);
        flipByte(image.path, at);
        const engine::ImageCheck check = checkFile(image.path, true);
        ASSERT_TRUE(check.damage.has_value());
        EXPECT_EQ(check.damage->record, k);
        EXPECT_EQ(check.damage->filePosition, position);
        // A damaged image gives no hash.
        EXPECT_TRUE(check.sha256.empty());
    }
}

TEST(ImageCheck, ReportsTheWalksDamageWhenNoEarlierRecordIsDamaged) {
    TempDir dir;
    const Image image = makeImage(dir, true);
    std::string bytes = readFileBytes(image.path);
    // Records 0 to 29 stay whole and record 30's length field is gone, so the damage falls on
    // record 30.
    bytes.resize(image.recordPositions[30]);  // cut at a record boundary: the stated size is not reached
    writeFileBytes(image.path, bytes);
    // Hashing is off, so the damage reported comes from the walk over the record headers.
    const engine::ImageCheck check = checkFile(image.path, false);
    ASSERT_TRUE(check.damage.has_value());
    EXPECT_EQ(check.damage->record, 30u);
    EXPECT_NE(check.damage->what.find("ends after"), std::string::npos) << check.damage->what;
}

}  // namespace
}  // namespace vesk::test
