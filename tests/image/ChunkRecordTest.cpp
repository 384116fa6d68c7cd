/*
 * Tests the image format's record layer: packing a unit into a one-entry ZIP archive behind a
 * four-byte length field, extracting it back under a size limit, reading length-prefixed records
 * off a disk in memory, and the header walk that totals an image's data without inflating it. The
 * helpers pack at a fixed time and place, so repeated packs of the same unit give the same bytes.
 * Hand-made archives from HandMadeZip model archives of other writers. Several tests read the ZIP
 * headers at their byte offsets and check the archives against zlib and libdeflate, and against
 * unzip when it is installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include <libdeflate.h>

#include "engine/ImageFacts.h"
#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "tests/image/HandMadeZip.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using engine::kMaxRecordArchiveBytes;
using engine::kMaxUnitBytes;

const std::time_t kPackedAt = 1600000000;  // 2020-09-13 12:26:40 UTC

// Each byte is the top eight bits of a linear congruential state, so one seed always yields the
// same bytes, and the tests vary the seed to get distinct data.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Where the tests' records say they belong, unless a test says otherwise.
const engine::RecordPlace kSomewhere{32256, 1u << 20};

// Packs with the fixed kPackedAt and throws when the engine returns nothing, so callers always get
// the whole record: the four-byte length field, then the archive.
std::string packRecord(const std::string& unit, engine::RecordMethod method = engine::RecordMethod::Deflate,
                       const engine::RecordPlace& place = kSomewhere) {
    auto record = engine::packRecord(asBytes(unit), kPackedAt, method, place);
    if (!record) throw std::runtime_error("packRecord failed");
    return asString(*record);
}

// Drops the four-byte length field, leaving just the ZIP archive that extractChunk and
// readArchiveDirectory take.
std::string pack(const std::string& unit, engine::RecordMethod method = engine::RecordMethod::Deflate,
                 const engine::RecordPlace& place = kSomewhere) {
    return packRecord(unit, method, place).substr(4);
}

// A record as images written before records stated their place hold it: no archive comment.
std::string recordWithoutPlace(const std::string& unit) {
    // zipArchive gets no comment here, so the end record carries no place statement, and the
    // length field put before it is the archive's size.
    const std::string archive = zipArchive(unit);
    std::string field;
    put32(field, static_cast<std::uint32_t>(archive.size()));
    return field + archive;
}

// Gives nullopt whenever extractChunk refuses, as it does for an entry one byte over maxBytes.
std::optional<std::string> extract(const std::string& archive, std::size_t maxBytes) {
    platform::ByteBuffer out;
    if (!engine::extractChunk(asBytes(archive), maxBytes, out)) return std::nullopt;
    return asString(out);
}

// Sets TZ for one test and puts the previous zone back.
class TimeZone {
public:
    // The old zone is kept only when TZ was set, so the destructor can tell an unset zone from a
    // set one and restore either.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset after each change makes the C library's local time conversions use the restored zone
    // at once.
    ~TimeZone() {
        if (previous_) ::setenv("TZ", previous_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

// Each unit must fit the restore's record limit, come back byte for byte, and extract with a limit
// equal to its size but not one byte below, so the limit is compared with the entry's full size.
TEST(ChunkRecord, UnitsComeBackWhole) {
    struct Case {
        const char* name;
        std::string unit;
    } cases[] = {
        {"one sector", randomBytes(512, 1)},
        {"zero unit", std::string(32256, '\0')},
        {"random unit", randomBytes(32256, 2)},
        {"largest random unit", randomBytes(kMaxUnitBytes, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = pack(c.unit);
        EXPECT_LE(archive.size(), kMaxRecordArchiveBytes) << "the restore would refuse this record";
        auto whole = extract(archive, kMaxUnitBytes);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(*whole == c.unit);
        EXPECT_TRUE(extract(archive, c.unit.size())) << "an entry exactly at the limit is whole";
        EXPECT_FALSE(extract(archive, c.unit.size() - 1)) << "an entry one byte over the limit";
    }
}

// Zeros must shrink below a twentieth, 32256 / 20 = 1612 bytes, while random data, which deflate
// cannot shrink, may grow by less than 512 bytes of stream and archive overhead.
TEST(ChunkRecord, ZerosShrinkAndRandomDataGrowsSlightly) {
    const std::string zeros = pack(std::string(32256, '\0'));
    EXPECT_LT(zeros.size(), 32256u / 20);
    const std::string random = pack(randomBytes(32256, 4));
    EXPECT_GT(random.size(), 32256u);
    EXPECT_LT(random.size(), 32256u + 512);
}

TEST(ChunkRecord, EntryHeadersCarryTheFormatFields) {
    // The offset zone moves local time five and a half hours from UTC, so the header fields below
    // show whether packing stores local time.
    TimeZone india("<+0530>-5:30");  // local 17:56:40 at kPackedAt
    const std::string unit = randomBytes(32256, 5);
    const std::string zip = pack(unit);

    // Exactly one archive: the end record and its comment, the record's place, close the buffer.
    const std::string statement = "vesk at=00000000000000032256 of=00000000000001048576";
    // The buffer must hold at least the 22-byte end record, a 46-byte directory header, a 30-byte
    // local header and the comment before any offset below is read.
    ASSERT_GT(zip.size(), 22u + 46u + 30u + statement.size());
    // With one archive and the comment last, the end record starts 22 bytes plus the comment's
    // length before the buffer's end.
    const std::size_t end = zip.size() - 22 - statement.size();
    ASSERT_EQ(get32(zip, end), 0x06054b50u);
    EXPECT_EQ(get16(zip, end + 8), 1u) << "entries on this disk";
    EXPECT_EQ(get16(zip, end + 10), 1u) << "entries";
    EXPECT_EQ(get16(zip, end + 20), statement.size()) << "comment length";
    EXPECT_EQ(zip.substr(end + 22), statement);
    // The end record gives the directory's offset at 16 and its size at 12; their sum equal to the
    // end record's offset means nothing lies between them.
    const std::size_t directory = get32(zip, end + 16);
    EXPECT_EQ(directory + get32(zip, end + 12), end);

    // DOS time puts hours from bit 11, minutes from bit 5 and seconds halved: 17 << 11 is 34816,
    // 56 << 5 is 1792, 40 / 2 is 20, giving 36628.
    const std::uint32_t dosTime = (17 << 11) | (56 << 5) | (40 / 2);
    // DOS date puts years since 1980 from bit 9, the month from bit 5 and the day in the low bits:
    // 40 << 9 is 20480, 9 << 5 is 288, plus 13 gives 20781.
    const std::uint32_t dosDate = ((2020 - 1980) << 9) | (9 << 5) | 13;
    ASSERT_EQ(get32(zip, 0), 0x04034b50u);
    EXPECT_EQ(get16(zip, 8), 8u) << "local method";
    EXPECT_EQ(get16(zip, 10), dosTime) << "local time";
    EXPECT_EQ(get16(zip, 12), dosDate) << "local date";
    EXPECT_EQ(get16(zip, 26), 0u) << "name length";

    ASSERT_EQ(get32(zip, directory), 0x02014b50u);
    // The high byte of version-made-by names the host system, zero for DOS in the ZIP format.
    EXPECT_EQ(get16(zip, directory + 4) >> 8, 0u) << "made by DOS";
    EXPECT_EQ(get16(zip, directory + 10), 8u) << "method";
    EXPECT_EQ(get16(zip, directory + 12), dosTime);
    EXPECT_EQ(get16(zip, directory + 14), dosDate);
    // Offsets 16, 20 and 24 of the directory header hold CRC-32, packed size and unpacked size.
    EXPECT_EQ(get32(zip, directory + 16), crcOf(unit));
    EXPECT_EQ(get32(zip, directory + 24), unit.size());
    EXPECT_EQ(get16(zip, directory + 28), 0u) << "name length";
    EXPECT_EQ(get32(zip, directory + 38), 0x20u) << "external attributes";
    // The only entry's local header starts the archive, at offset 0.
    EXPECT_EQ(get32(zip, directory + 42), 0u) << "local header offset";

    // The entry is a raw deflate stream zlib inflates back to the unit.
    const std::size_t dataAt = 30 + get16(zip, 26) + get16(zip, 28);
    const std::size_t packed = get32(zip, directory + 20);
    // The packed stream must end before the directory, so the inflate below reads only inside the
    // archive.
    ASSERT_LE(dataAt + packed, directory);
    // One spare byte lets an output longer than the unit show as a size mismatch instead of
    // fitting exactly.
    std::string inflated(unit.size() + 1, '\0');
    z_stream stream{};
    // Negative window bits make zlib take a raw deflate stream with no zlib header or trailer.
    ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + dataAt));
    stream.avail_in = static_cast<uInt>(packed);
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
    stream.avail_out = static_cast<uInt>(inflated.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out trims the spare byte when the output matched the unit's length.
    inflated.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_TRUE(inflated == unit);
}

// Units are deflated once, by libdeflate at level 6, and the archive around them stays one that
// other readers take: the ZIP library itself, and unzip.
TEST(ChunkRecord, UnitsAreDeflatedOnceAndOtherReadersTakeTheArchives) {
    std::string text;
    while (text.size() < 32256) text += "block " + std::to_string(text.size()) + " of a disk full of words; ";
    text.resize(32256);
    const struct {
        const char* name;
        std::string unit;
    } units[] = {
        {"text", text},
        {"zeros", std::string(32256, '\0')},
        {"random", randomBytes(32256, 11)},
        {"one sector", randomBytes(200, 12) + std::string(312, 'x')},
    };
    // A separate level-6 compressor makes the stream the archive must carry byte for byte, so a
    // second pass or another level would show as a difference.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    ASSERT_NE(compressor, nullptr);
    // std::system returns 0 only when unzip ran and succeeded; without it the external check is
    // skipped, not failed.
    const bool haveUnzip = std::system("unzip -v > /dev/null 2>&1") == 0;
    TempDir dir;
    for (const auto& [name, unit] : units) {
        SCOPED_TRACE(name);
        const std::string zip = pack(unit);
        // The buffer starts at libdeflate's bound for this input and is cut to the bytes actually
        // written.
        std::string expected(libdeflate_deflate_compress_bound(compressor, unit.size()), '\0');
        expected.resize(libdeflate_deflate_compress(compressor, unit.data(), unit.size(), expected.data(), expected.size()));
        const std::size_t end = endRecordOf(zip);
        ASSERT_EQ(get32(zip, end), 0x06054b50u);
        const std::size_t directory = get32(zip, end + 16);
        EXPECT_EQ(get16(zip, directory + 10), 8u) << "deflated";
        const std::size_t dataAt = 30 + get16(zip, 26) + get16(zip, 28);
        EXPECT_TRUE(zip.substr(dataAt, get32(zip, directory + 20)) == expected) << "the stream libdeflate made, as it is";
        EXPECT_EQ(extract(zip, unit.size()), unit);
        if (haveUnzip) {
            // Each unit overwrites the same file; unzip -tq tests the archive quietly, and exit
            // status 0 means it passed.
            writeFileBytes(dir.file("unit.zip"), zip);
            EXPECT_EQ(std::system(("unzip -tq " + dir.file("unit.zip") + " > /dev/null").c_str()), 0);
        }
    }
    libdeflate_free_compressor(compressor);
    // The skip comes after every archive was compared with libdeflate and extracted, so those
    // checks still ran.
    if (!haveUnzip) GTEST_SKIP() << "unzip is not installed: the archives were not tested by it";
}

TEST(ChunkRecord, ArchivesOfOtherWritersExtract) {
    // Random bytes followed by a long run of 'a' give a unit that deflates only in part.
    const std::string unit = randomBytes(4096, 6) + std::string(28160, 'a');
    EXPECT_EQ(extract(zipArchive(unit), kMaxUnitBytes), unit);
    // Empty stored blocks before the data change the archive's length, not what it holds.
    const std::string padded = zipArchive(emptyStoredBlocks(1000) + deflateRaw(unit), crcOf(unit), unit.size());
    EXPECT_EQ(extract(padded, kMaxUnitBytes), unit);
}

TEST(ChunkRecord, StoredRecordsKeepTheUnitAsItIs) {
    const std::string unit = randomBytes(32256, 8);
    // With Store the local method is 0 and the unit lies uncompressed right after the header.
    const std::string zip = pack(unit, engine::RecordMethod::Store);
    ASSERT_EQ(get32(zip, 0), 0x04034b50u);
    EXPECT_EQ(get16(zip, 8), 0u) << "local method";
    const std::size_t dataAt = 30 + get16(zip, 26) + get16(zip, 28);
    EXPECT_TRUE(zip.substr(dataAt, unit.size()) == unit);
    EXPECT_EQ(extract(zip, kMaxUnitBytes), unit);
}

TEST(ChunkRecord, RecordIsTheLengthOfTheArchiveThenTheArchive) {
    // The first record's length field equals its size less four, and the local header signature
    // follows at once.
    const std::string first = packRecord(std::string(512, '\0'));
    const std::string second = packRecord(randomBytes(512, 7));
    EXPECT_EQ(get32(first, 0), first.size() - 4);
    EXPECT_EQ(get32(first, 4), 0x04034b50u) << "the archive follows the length field at once";

    MemoryDisk image(4096, 512);
    image.fillBytes(std::byte{0xEE});
    // Four filler bytes put the first record at offset 4, so the reads show that the given
    // position is honoured.
    const std::string file = "\xEE\xEE\xEE\xEE" + first + second;
    std::memcpy(image.bytes().data(), file.data(), file.size());
    auto handle = image.handle();
    const std::uint64_t end = file.size();

    auto read = engine::readChunkRecord(*handle, 4, end, kMaxRecordArchiveBytes);
    ASSERT_EQ(read.status, engine::ChunkRecordRead::Status::Ok);
    EXPECT_EQ(asString(read.archive), first.substr(4));
    // nextPosition is the start plus four plus the archive's length, landing on the next record
    // and finally on the file's end.
    EXPECT_EQ(read.nextPosition, 4 + first.size());
    read = engine::readChunkRecord(*handle, read.nextPosition, end, kMaxRecordArchiveBytes);
    ASSERT_EQ(read.status, engine::ChunkRecordRead::Status::Ok);
    EXPECT_EQ(asString(read.archive), second.substr(4));
    EXPECT_EQ(read.nextPosition, end);
}

TEST(ChunkRecord, ReadRefusesLengthsPastTheFileOrTheLimit) {
    using Status = engine::ChunkRecordRead::Status;
    constexpr std::uint64_t kLimit = 100;
    // Each case writes only a length field at offset 4, so the archive would span 8 to 8 plus
    // length; with a file of 58 bytes, 50 ends exactly there and 51 one past; a file of 7 cuts the
    // field itself and 3 puts its start past the end; zero length is refused even when it fits,
    // and over 100 is refused whatever the room.
    struct Case {
        const char* name;
        std::uint32_t length;
        std::uint64_t fileSize;  // the record starts at 4
        Status status;
    } cases[] = {
        {"fills the file", 50, 58, Status::Ok},
        {"one byte past the end", 51, 58, Status::Damaged},
        {"huge", 0xFFFFFFFF, 58, Status::Damaged},
        {"at the limit", kLimit, 1000, Status::Ok},
        {"over the limit", kLimit + 1, 1000, Status::Damaged},
        {"length field cut short", 0, 7, Status::Damaged},
        {"empty archive", 0, 58, Status::Damaged},
        {"starts past the end", 0, 3, Status::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDisk image(1000, 512);
        std::string field;
        put32(field, c.length);
        std::memcpy(image.bytes().data() + 4, field.data(), 4);
        auto handle = image.handle();
        auto read = engine::readChunkRecord(*handle, 4, c.fileSize, kLimit);
        EXPECT_EQ(read.status, c.status);
        if (c.status == Status::Ok) {
            EXPECT_EQ(read.archive.size(), c.length);
            // Four for the start, four for the field, then the archive: 4 + 4 + 50 = 58 in the
            // first case.
            EXPECT_EQ(read.nextPosition, 4 + 4 + c.length);
        }
    }
}

// The header word is read little-endian: bytes F3 2B 00 00 load as the compressed constant, and
// storing the raw constant writes F2 2B 00 00.
TEST(ImageHeader, WordIsLittleEndianAndOnlyTheTwoKnownWordsNameAKind) {
    const std::byte compressed[4] = {std::byte{0xF3}, std::byte{0x2B}, std::byte{0}, std::byte{0}};
    EXPECT_EQ(engine::loadLittleEndian32(compressed), engine::kImageHeaderCompressed);
    std::byte stored[4];
    engine::storeLittleEndian32(stored, engine::kImageHeaderRaw);
    EXPECT_EQ(asString(std::span<const std::byte>(stored)), std::string("\xF2\x2B\x00\x00", 4));

    EXPECT_EQ(engine::imageKindOf(engine::kImageHeaderCompressed), engine::ImageKind::Compressed);
    EXPECT_EQ(engine::imageKindOf(engine::kImageHeaderRaw), engine::ImageKind::Raw);
    // Zero, 11252 and the two words read in the other byte order name no kind.
    for (std::uint32_t word : {0u, 11252u, 0xF32B0000u, 0xF22B0000u})
        EXPECT_EQ(engine::imageKindOf(word), engine::ImageKind::Unknown) << word;
}

// What an image holds, read from its headers alone, and the order its records must keep: one
// unit each, then fewer single sectors; each where the data before it end; all of one image.
constexpr std::uint64_t kTotal = 32256 + 512 + 512;

TEST(ImageFacts, SizesComeFromTheHeadersWithoutInflating) {
    const std::string zeros(32256, '\0');
    const std::string random = randomBytes(512, 9);
    const std::string raw = std::string("\xF2\x2B\x00\x00", 4);
    const std::string compressed = std::string("\xF3\x2B\x00\x00", 4);
    // Packs a record stating it starts at offset within an image of total bytes.
    auto at = [](const std::string& unit, std::uint64_t offset, std::uint64_t total = kTotal,
                 engine::RecordMethod method = engine::RecordMethod::Deflate) {
        return packRecord(unit, method, {offset, total});
    };
    // A deflated unit at 0, a single sector at 32256 and a stored sector at 32768, in an image of
    // kTotal = 33280 bytes, so a stored record counts like any other.
    const std::string records = at(zeros, 0) + at(random, 32256) + at(random, 32768, kTotal, engine::RecordMethod::Store);
    // The same three units without place statements; the walk must accept them all.
    const std::string oldRecords = recordWithoutPlace(zeros) + recordWithoutPlace(random) + recordWithoutPlace(random);
    struct Case {
        const char* name;
        std::string file;
        engine::ImageKind kind;
        // damagedRecord is the zero-based index of the first refused record, equal to records, the
        // count accepted before it, and dataBytes sums only accepted records.
        std::uint64_t dataBytes, records;
        std::optional<std::uint64_t> damagedRecord;
        // In these cases lengthStated follows the first record: true when it states a place, false
        // with no records and for a raw image.
        bool lengthStated = true;
        const char* what = "";  // in the damage's description
        // For a unit's worth of single sectors, 1024 bytes become the unit and 512 more make 1536;
        // a second 512 would add up to a whole unit, so record 2 is refused.
        bool tooShort = false;
    } cases[] = {
        {"raw", raw + randomBytes(1000, 1), engine::ImageKind::Raw, 1000, 0, {}, false},
        {"header only", compressed, engine::ImageKind::Compressed, 0, 0, {}, false},
        {"compressed", compressed + records, engine::ImageKind::Compressed, kTotal, 3, {}},
        {"cut in the last record", compressed + records.substr(0, records.size() - 1), engine::ImageKind::Compressed,
         32256 + 512, 2, 2, true, "past the end of the file"},
        {"cut at a record boundary", compressed + at(zeros, 0) + at(random, 32256), engine::ImageKind::Compressed,
         32256 + 512, 2, 2, true, "the image ends after 32768 of 33280 bytes"},
        {"zero length after two records", compressed + at(zeros, 0) + at(random, 32256) + std::string(4, '\0'),
         engine::ImageKind::Compressed, 32256 + 512, 2, 2, true, "empty"},
        {"not an archive", compressed + at(random, 0) + std::string("\x05\x00\x00\x00xxxxx", 9), engine::ImageKind::Compressed, 512,
         1, 1, true, "not a ZIP archive"},
        {"written before records stated their place", compressed + oldRecords, engine::ImageKind::Compressed, kTotal, 3,
         {}, false},
        {"a record of another image's unit", compressed + at(zeros, 0, 65536) + at(randomBytes(4096, 2), 32256, 65536) + at(random, 36352, 65536),
         engine::ImageKind::Compressed, 32256, 1, 1, true, "4096 bytes, not a unit of 32256"},
        {"an older image's record of another unit",
         compressed + recordWithoutPlace(zeros) + recordWithoutPlace(randomBytes(4096, 2)) + recordWithoutPlace(zeros),
         engine::ImageKind::Compressed, 32256, 1, 1, false, "4096 bytes, not a unit of 32256"},
        {"a record of the same size from another place", compressed + at(zeros, 0) + at(random, 0) + at(random, 32768),
         engine::ImageKind::Compressed, 32256, 1, 1, true, "at byte 0, where the data before it end at byte 32256"},
        {"a record of an image of another size", compressed + at(zeros, 0) + at(random, 32256, 65536) + at(random, 32768),
         engine::ImageKind::Compressed, 32256, 1, 1, true, "of 65536 bytes, the first one of 33280"},
        {"a record that states its place among older ones",
         compressed + recordWithoutPlace(zeros) + at(random, 32256) + recordWithoutPlace(random),
         engine::ImageKind::Compressed, 32256, 1, 1, false, "another image"},
        {"an older record among ones that state their place",
         compressed + at(zeros, 0) + recordWithoutPlace(random) + at(random, 32768), engine::ImageKind::Compressed,
         32256, 1, 1, true, "another image"},
        {"data past the stated size", compressed + at(zeros, 0, 32768) + at(zeros, 32256, 32768),
         engine::ImageKind::Compressed, 32256, 1, 1, true, "run past the image's 32768 bytes"},
        {"a unit after the single sectors",
         compressed + recordWithoutPlace(zeros) + recordWithoutPlace(random) + recordWithoutPlace(zeros),
         engine::ImageKind::Compressed, 32768, 2, 2, false, "32256 bytes after the single sectors of 512"},
        {"a unit's worth of single sectors",
         compressed + recordWithoutPlace(randomBytes(1024, 3)) + recordWithoutPlace(random) + recordWithoutPlace(random),
         engine::ImageKind::Compressed, 1536, 2, 2, false, "a unit's worth of single sectors"},
        {"unknown header", std::string("ABCD") + records, engine::ImageKind::Unknown, 0, 0, {}, false},
        {"too short", std::string("\xF3\x2B", 2), engine::ImageKind::Unknown, 0, 0, {}, false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDisk image(c.file.size(), 1);
        std::memcpy(image.bytes().data(), c.file.data(), c.file.size());
        auto handle = image.handle();
        const engine::ImageFacts facts = engine::readImageFacts(*handle);
        EXPECT_EQ(facts.kind, c.kind);
        EXPECT_EQ(facts.fileBytes, c.file.size());
        EXPECT_EQ(facts.tooShort, c.tooShort);
        // Unknown files report only kind, size and tooShort, so nothing else is compared.
        if (c.kind == engine::ImageKind::Unknown) continue;
        EXPECT_EQ(facts.dataBytes, c.dataBytes);
        EXPECT_EQ(facts.records, c.records);
        EXPECT_EQ(facts.lengthStated, c.lengthStated);
        // The description is matched by substring, so each case fixes only the words naming its
        // fault.
        ASSERT_EQ(facts.damage.has_value(), c.damagedRecord.has_value());
        if (c.damagedRecord) {
            EXPECT_EQ(facts.damage->record, *c.damagedRecord);
            EXPECT_NE(facts.damage->what.find(c.what), std::string::npos) << facts.damage->what;
        }
    }
}

// The statement of a record's place, written and read back; anything else is no statement.
TEST(ChunkRecord, PlaceStatementsRoundTripAndOthersStateNothing) {
    // UINT64_MAX in both fields takes all twenty digits, the widest a statement holds.
    const engine::RecordPlace largest{UINT64_MAX, UINT64_MAX};
    EXPECT_EQ(engine::placeStatement({32256, 1048576}), "vesk at=00000000000000032256 of=00000000000001048576");
    for (const engine::RecordPlace& place : {engine::RecordPlace{0, 512}, engine::RecordPlace{32256, 1048576}, largest})
        EXPECT_EQ(engine::statedPlace(asBytes(engine::placeStatement(place))), place);
    // Refused: empty, foreign text, a non-digit, twenty digits above UINT64_MAX, and a
    // nineteen-digit field, so each field needs exactly twenty digits that fit in 64 bits.
    for (const std::string& comment : {std::string(), std::string("made by another writer"),
                                      std::string("vesk at=0000000000000003225x of=00000000000001048576"),
                                      std::string("vesk at=99999999999999999999 of=00000000000001048576"),
                                      std::string("vesk at=00000000000000032256 of=0000000000001048576")})
        EXPECT_FALSE(engine::statedPlace(asBytes(comment))) << comment;

    // The directory of a record gives the place back, as it does for an archive of another writer.
    const std::string archive = pack(randomBytes(512, 3), engine::RecordMethod::Deflate, {512, 4096});
    // The directory alone gives the unpacked size and the stated place, with no inflating.
    auto directory = engine::readArchiveDirectory(asBytes(archive));
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->entryBytes, 512u);
    EXPECT_EQ(directory->place, (engine::RecordPlace{512, 4096}));
    // An archive from another writer carrying the same comment yields its place, so the statement
    // decides, not the writer.
    directory = engine::readArchiveDirectory(asBytes(zipArchive(std::string(512, 'a'), engine::placeStatement({7, 9}))));
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->place, (engine::RecordPlace{7, 9}));
    // With no comment the directory still reads but states no place.
    directory = engine::readArchiveDirectory(asBytes(zipArchive(std::string(512, 'a'))));
    ASSERT_TRUE(directory);
    EXPECT_FALSE(directory->place);
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// A writable view of the string's own bytes, with no copy, so restatePlace edits the record in
// place; it is valid only while the string keeps its size.
std::span<std::byte> asWritableBytes(std::string& text) {
    return {reinterpret_cast<std::byte*>(text.data()), text.size()};
}

// One record serves every all-zero unit of a size: restating its place must give exactly the
// record packed for the new place, one that every ZIP reader still takes; a record that states no
// place is left as it is.
TEST(ChunkRecord, RestatedRecordIsTheRecordPackedForThatPlace) {
    const bool haveUnzip = std::system("unzip -v > /dev/null 2>&1") == 0;
    TempDir dir;
    // Both values take thirteen digits, inside the twenty-digit fields, so the statement keeps its
    // length and the record can be rewritten in place.
    const engine::RecordPlace later{1'000'000'000'000, 2'000'000'000'000};
    // Zero units of 32256, 512 and 4 << 20 = 4194304 bytes.
    for (const std::size_t unitBytes : {std::size_t{32256}, std::size_t{512}, std::size_t{4} << 20}) {
        SCOPED_TRACE(unitBytes);
        const std::string zeros(unitBytes, '\0');
        std::string record = packRecord(zeros, engine::RecordMethod::Deflate, {0, 4096});
        ASSERT_TRUE(engine::restatePlace(asWritableBytes(record), later));
        // A fresh pack with the same time, method and place gives the same bytes, so the restated
        // record must match it byte for byte.
        EXPECT_TRUE(record == packRecord(zeros, engine::RecordMethod::Deflate, later));
        // Without the length field what remains is the archive for extraction, the directory
        // reader and unzip.
        const std::string archive = record.substr(4);
        EXPECT_EQ(extract(archive, kMaxUnitBytes), zeros);
        auto directory = engine::readArchiveDirectory(asBytes(archive));
        ASSERT_TRUE(directory);
        EXPECT_EQ(directory->place, later);
        if (haveUnzip) {
            writeFileBytes(dir.file("zeros.zip"), archive);
            EXPECT_EQ(std::system(("unzip -tq " + dir.file("zeros.zip") + " > /dev/null").c_str()), 0);
        }
    }
    std::string older = recordWithoutPlace(std::string(512, '\0'));
    const std::string before = older;
    // A record with no statement is refused and must stay byte for byte unchanged.
    EXPECT_FALSE(engine::restatePlace(asWritableBytes(older), later));
    EXPECT_TRUE(older == before);
    // Forty bytes keep the length field and the start of the local header but cut off the end
    // record and its statement, so restatePlace refuses.
    std::string cut = packRecord(std::string(512, '\0')).substr(0, 40);
    EXPECT_FALSE(engine::restatePlace(asWritableBytes(cut), later));
}

}  // namespace
}  // namespace vesk::test
