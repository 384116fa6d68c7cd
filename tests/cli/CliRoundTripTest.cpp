// vesk-cli end to end on regular files standing in for disks: every operation must give the
// source back byte for byte, whatever the geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

const std::string kRawHeader("\xF2\x2B\x00\x00", 4);
const std::string kCompressedHeader("\xF3\x2B\x00\x00", 4);

// Reads four bytes starting at `at` as a little-endian unsigned number, taking the highest byte
// first and shifting it up. For example, bytes 01 02 00 00 give 0x0201 = 513. The caller must
// leave at least four bytes from `at`, because there is no bounds check.
std::uint32_t le32(const std::string& bytes, std::uint64_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Where two byte strings first differ; keeps failure output short.
std::string difference(const std::string& actual, const std::string& expected) {
    // An empty result means a match, so callers compare the result against "". Equal strings never
    // reach the scan below.
    if (actual == expected) return {};
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    // When one string is a prefix of the other, the scan stops at the shorter size. The two sizes
    // in the message then show what differs.
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(i);
}

// The SHA-256 of a file as Python's hashlib computes it, independently of the program.
std::string independentSha256(const std::string& path, const std::string& folder) {
    // The script prints the hex digest followed by a newline.
    ProcessResult python = runProgram(
        "python3", {"-c", "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())", path},
        folder);
    EXPECT_EQ(python.exitStatus, 0) << "python3 is needed as the independent hash";
    // The first 64 characters are the hex digest, with the trailing newline dropped.
    return python.out.substr(0, 64);
}

// A completed run's summary is the hash of the data it copied when it was asked for (`hash` set),
// and nothing else.
void expectCompleted(const ProcessResult& result, const std::vector<PrintedRow>& rows, const std::string& message,
                     const std::string& hash) {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Without a terminal a run longer than 10 s also reports its progress on stderr.
    std::string summary;
    // `rfind(prefix, 0) == 0` is a starts-with test. Progress lines are dropped so the remaining
    // lines can be compared exactly.
    for (const std::string& line : outputLines(result.err))
        if (line.rfind("vesk-cli: copying: ", 0) != 0 && line.rfind("vesk-cli: verifying: ", 0) != 0) summary += line + "\n";
    // An empty `hash` means no summary line at all is allowed. Otherwise the only remaining line
    // must be the hash statement.
    EXPECT_EQ(summary, hash.empty() ? "" : "vesk-cli: SHA-256 of the data copied: " + hash + "\n");
    EXPECT_EQ(printedRows(result.out), rows) << result.out;
    auto lines = outputLines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), message);
}

// One geometry to run every operation under. `name` also becomes the test's name and its printed
// value.
struct GeometryCase {
    const char* name;
    std::uint64_t sectorSize;
    std::uint64_t sectorsPerTrack;
    std::uint64_t fileBytes;
    // Asks for data that does not shrink when compressed.
    bool incompressible = false;
    bool defaultOptions = false;  // rely on the default 512 x 63 of a regular file
};

// GoogleTest calls this to print a parameter, so failures show the case name instead of raw bytes.
void PrintTo(const GeometryCase& g, std::ostream* out) { *out << g.name; }

class CliRoundTrip : public testing::TestWithParam<GeometryCase> {
protected:
    // Takes the arguments by value and appends the geometry options to them. For a
    // `defaultOptions` case they come back unchanged, so that case exercises the program's own
    // default geometry.
    std::vector<std::string> withGeometry(std::vector<std::string> arguments) const {
        const GeometryCase& g = GetParam();
        if (g.defaultOptions) return arguments;
        arguments.insert(arguments.end(), {"--sector-size", std::to_string(g.sectorSize), "--sectors-per-track",
                                           std::to_string(g.sectorsPerTrack)});
        return arguments;
    }

    // GoogleTest builds a new fixture for each test, so each run gets an empty folder of its own.
    TempDir dir;
};

TEST_P(CliRoundTrip, CloneImageAndRestoreGiveTheSourceBack) {
    const GeometryCase& g = GetParam();
    const std::string source = diskContent(g.fileBytes, 3, g.incompressible);
    // A partial last sector is copied padded with zeros.
    const std::uint64_t sectors = (g.fileBytes + g.sectorSize - 1) / g.sectorSize;
    const std::string data = source + std::string(sectors * g.sectorSize - g.fileBytes, '\0');
    // Every expected result ends with this sector, so a write past the data shows up as a
    // difference.
    const std::string beyond(g.sectorSize, '\xEE');  // a spare sector after the data stays untouched
    // In the plain clone and restore runs, the Completed row counts sectors.
    const std::string completedAll = std::to_string(sectors);
    writeFileBytes(dir.file("src"), source);
    writeFileBytes(dir.file("data"), data);
    // This hash is of the padded data, not of the source file, because the program hashes whole
    // sectors.
    const std::string hash = independentSha256(dir.file("data"), dir.path());
    // Older, longer images at the same paths must leave nothing behind.
    writeFileBytes(dir.file("raw.img"), std::string(2 * source.size() + 4096, '\x44'));
    writeFileBytes(dir.file("packed.img"), std::string(2 * source.size() + 4096, '\x44'));

    {
        SCOPED_TRACE("clone");
        // The destination is filled with 0x11, so any byte the clone leaves unwritten shows up as
        // a difference.
        writeFileBytes(dir.file("clone"), std::string(data.size(), '\x11') + beyond);
        expectCompleted(runCli(withGeometry({"clone", dir.file("src"), dir.file("clone"), "--hash"}), dir.path()),
                        {{"Started", "0"}, {"Completed", completedAll}}, "The disk was cloned.", hash);
        EXPECT_EQ(difference(readFileBytes(dir.file("clone")), data + beyond), "");
    }
    {
        SCOPED_TRACE("raw image and restore");
        expectCompleted(runCli(withGeometry({"image", dir.file("src"), dir.file("raw.img")}), dir.path()),
                        {{"Started", "0"}, {"Completed", completedAll}}, "The image was created.", "");
        // The old raw.img was longer, so an exact match shows the image was cut to header plus
        // padded data.
        EXPECT_EQ(difference(readFileBytes(dir.file("raw.img")), kRawHeader + data), "");

        // The restore target is filled with 0x22, which differs from the clone's 0x11 filler.
        writeFileBytes(dir.file("raw-restored"), std::string(data.size(), '\x22') + beyond);
        expectCompleted(
            runCli(withGeometry({"restore", dir.file("raw.img"), dir.file("raw-restored"), "--hash"}), dir.path()),
                        {{"Started", "0"}, {"Completed", completedAll}}, "The image was restored.", hash);
        EXPECT_EQ(difference(readFileBytes(dir.file("raw-restored")), data + beyond), "");
    }
    {
        SCOPED_TRACE("compressed image and restore");
        expectCompleted(
            runCli(withGeometry({"image", dir.file("src"), dir.file("packed.img"), "--compress", "--hash"}), dir.path()),
            {{"Started", "0"}, {"Completed", completedAll}}, "The image was created.", hash);
        const std::string image = readFileBytes(dir.file("packed.img"));
        // Stops the test here so that substr below never runs on a short file.
        ASSERT_GE(image.size(), 4u);
        EXPECT_EQ(image.substr(0, 4), kCompressedHeader);
        // One record per unit of the main pass, then one per tail sector, back to back.
        std::uint64_t position = 4, records = 0;
        // Walks the records. Each is a 4-byte length field followed by that many bytes. The loop
        // stops when fewer than four bytes remain, and the next check then requires it to have
        // landed exactly on the end.
        while (image.size() - position >= 4) {
            position += 4 + le32(image, position);
            ++records;
        }
        EXPECT_EQ(position, image.size());
        // With 1000 sectors of 512 bytes and 63 per track, this is 15 units plus 55 tail sectors,
        // 70 records. For LargestUnitOfRandomData it is 131 sectors of 64 KiB: 2 units plus 3 tail
        // sectors.
        EXPECT_EQ(records, sectors / g.sectorsPerTrack + sectors % g.sectorsPerTrack);

        // The destination must hold the data the records hold, not the file's size.
        const std::uint64_t room = data.size();
        writeFileBytes(dir.file("restored"), std::string(room, '\x33') + beyond);
        expectCompleted(runCli(withGeometry({"restore", dir.file("packed.img"), dir.file("restored")}), dir.path()),
                        {{"Started", "0"}, {"Completed", std::to_string(image.size())}}, "The image was restored.", "");
        // Restoring again onto the already restored file, this time with `--hash`, must report the
        // data's hash and leave the same bytes.
        expectCompleted(
            runCli(withGeometry({"restore", dir.file("packed.img"), dir.file("restored"), "--hash"}), dir.path()),
            {{"Started", "0"}, {"Completed", std::to_string(image.size())}}, "The image was restored.", hash);
        EXPECT_EQ(difference(readFileBytes(dir.file("restored")),
                             data + std::string(room - data.size(), '\x33') + beyond),
                  "");
    }
}

constexpr std::uint64_t KiB = 1024;

// Each case's name, taken from the parameter, becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    Geometries, CliRoundTrip,
    testing::Values(GeometryCase{"DefaultGeometryWithTail", 512, 63, 1000 * 512, false, true},
                    GeometryCase{"NoTail", 512, 63, 126 * 512},
                    GeometryCase{"SmallerThanOneUnit", 512, 63, 50 * 512},
                    GeometryCase{"OneSector", 512, 63, 512},
                    GeometryCase{"PartialLastSectorPadded", 512, 63, 1'000'022},
                    GeometryCase{"OneSectorTracks", 512, 1, 37 * 512},
                    GeometryCase{"LongTracks", 512, 255, 600 * 512},
                    GeometryCase{"FourKSectorsWithTail", 4096, 63, 130 * 4096},
                    GeometryCase{"FourKSectorsNoTail", 4096, 8, 64 * 4096},
                    GeometryCase{"LargestUnitOfRandomData", 64 * KiB, 64, 2 * 4096 * KiB + 3 * 64 * KiB, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each record must be one complete ZIP archive that an independent reader accepts, with the entry
// properties of the format. A zone east of UTC shows whether the time stamp is local time.
const char* const kRecordChecker = R"PY(
import io, struct, sys, time, zipfile, zlib
image_path, disk_path, unit, sector, start, end = sys.argv[1:7]
unit, sector, start, end = int(unit), int(sector), int(start), int(end)
image = open(image_path, 'rb').read()
disk = open(disk_path, 'rb').read()
sectors = len(disk) // sector
per_unit = unit // sector
sizes = [unit] * (sectors // per_unit) + [sector] * (sectors % per_unit)
problems = []
if image[:4] != b'\xf3\x2b\x00\x00':
    problems.append('header %s' % image[:4].hex())
position, offset, count, kept_size = 4, 0, 0, 0
while position < len(image) and not problems:
    if len(image) - position < 4:
        problems.append('partial length field at %d' % position)
        break
    (length,) = struct.unpack_from('<I', image, position)
    archive = image[position + 4:position + 4 + length]
    where = 'record %d at %d' % (count, position)
    if len(archive) != length:
        problems.append('%s: runs past the end' % where)
        break
    if count >= len(sizes):
        problems.append('%s: more records than units and tail sectors' % where)
        break
    # The comment states where the unit's data go and the image's whole data size.
    statement = b'vesk at=%020d of=%020d' % (offset, sectors * sector)
    end_record = len(archive) - 22 - len(statement)
    if archive[:4] != b'PK\x03\x04' or archive[end_record:end_record + 4] != b'PK\x05\x06':
        problems.append('%s: not exactly one archive' % where)
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        if z.comment != statement:
            problems.append('%s: comment %r, not %r' % (where, z.comment, statement))
        infos = z.infolist()
        if len(infos) != 1:
            problems.append('%s: %d entries' % (where, len(infos)))
        info = infos[0]
        if info.filename != '':
            problems.append('%s: name %r' % (where, info.filename))
        if info.compress_type != zipfile.ZIP_DEFLATED:
            problems.append('%s: method %d' % (where, info.compress_type))
        if info.create_system != 0 or info.external_attr != 0x20:
            problems.append('%s: system %d attributes %#x' % (where, info.create_system, info.external_attr))
        stamp = time.mktime(info.date_time + (0, 0, -1))
        if not (start - 2 <= stamp <= end):
            problems.append('%s: time %s outside %d..%d' % (where, info.date_time, start, end))
        if z.testzip() is not None:
            problems.append('%s: CRC' % where)
        data = z.read(info)
        if data != disk[offset:offset + sizes[count]]:
            problems.append('%s: data differ from the disk at %d' % (where, offset))
        start_of_data = 30 + struct.unpack_from('<H', archive, 26)[0] + struct.unpack_from('<H', archive, 28)[0]
        stream = archive[start_of_data:start_of_data + info.compress_size]
        # A raw deflate stream that zlib inflates to the unit, about as small as zlib makes it at level 6.
        if zlib.decompressobj(-15).decompress(stream) != data:
            problems.append('%s: the deflate stream does not inflate to the unit' % where)
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        zlib6 = len(packer.compress(data) + packer.flush())
        if len(stream) > zlib6 * 1.07 + 64:
            problems.append('%s: %d bytes deflated, zlib at level 6 makes %d' % (where, len(stream), zlib6))
        if info.compress_size >= info.file_size:
            kept_size += 1
    offset += len(data)
    position += 4 + length
    count += 1
if not problems and count != len(sizes):
    problems.append('%d records for %d units and tail sectors' % (count, len(sizes)))
if not problems and kept_size == 0:
    problems.append('no record failed to shrink; the disk should hold random sectors')
for problem in problems[:10]:
    print(problem)
if problems:
    sys.exit(1)
print('records %d units %d sectors %d' % (count, sizes.count(unit), sizes.count(sector)))
)PY";

// A separate Python reader checks the compressed image record by record. The archive structure,
// comment, entry fields, time stamp, CRC and deflate stream are all checked.
TEST(CliImageRecords, EachRecordIsOneArchiveThatPythonReads) {
    TempDir dir;
    // The test is skipped, not failed, when Python or either module is missing.
    if (runProgram("python3", {"-c", "import zipfile, zlib"}, dir.path()).exitStatus != 0)
        GTEST_SKIP() << "python3 with zipfile and zlib is needed as the independent reader of records";
    // A POSIX TZ value 5½ hours east of UTC. It is given both to the program and to the checker,
    // whose time.mktime reads the entry's time as local time.
    const std::vector<std::pair<std::string, std::string>> eastOfUtc{{"TZ", "<+0530>-5:30"}};
    writeFileBytes(dir.file("src"), diskContent(1000 * 512, 9));
    writeFileBytes(dir.file("check.py"), kRecordChecker);

    // These times bracket the run. The checker allows two seconds before `before` because ZIP
    // times have two-second resolution.
    std::time_t before = std::time(nullptr);
    ProcessResult imaged = runCli({"image", dir.file("src"), dir.file("disk.img"), "--compress"}, dir.path(), eastOfUtc);
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(imaged.exitStatus, 0) << imaged.err;

    // The arguments are the image, the disk, the unit (63 sectors of 512 bytes = 32256), the
    // sector size, and the time window.
    ProcessResult checked = runProgram("python3",
                                       {dir.file("check.py"), dir.file("disk.img"), dir.file("src"), "32256", "512",
                                        std::to_string(before), std::to_string(after)},
                                       dir.path(), eastOfUtc);
    EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
    // With 1000 sectors: 1000 // 63 = 15 units, covering 945 sectors, and 55 tail sectors, for 70
    // records.
    EXPECT_EQ(checked.out, "records 70 units 15 sectors 55\n") << checked.err;
}

// A damaged record is found from the headers before anything is written.
TEST(CliRestore, ADamagedImageIsRefusedBeforeWriting) {
    TempDir dir;
    const std::string data = diskContent(1000 * 512, 5);
    writeFileBytes(dir.file("src"), data);
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("disk.img"), "--compress"}, dir.path()).exitStatus, 0);

    // Cut the image in the middle of record 20, the sixth tail sector.
    std::string image = readFileBytes(dir.file("disk.img"));
    std::uint64_t position = 4;
    // Skips records 0 to 19 by their length fields. Records 0 to 14 are the units, so record 20 is
    // the sixth tail sector.
    for (int record = 0; record < 20; ++record) position += 4 + le32(image, position);
    // Makes sure record 20's length field lies wholly inside the image before it is read.
    ASSERT_LT(position + 4, image.size());
    // Keeps the length field and half of the record's body, so the record claims more bytes than
    // remain.
    image.resize(position + 4 + le32(image, position) / 2);
    writeFileBytes(dir.file("cut.img"), image);
    writeFileBytes(dir.file("dst"), std::string(data.size(), '\xEE'));

    ProcessResult result = runCli({"restore", dir.file("cut.img"), dir.file("dst")}, dir.path());

    // Refusal must exit with 64 and print nothing on stdout.
    EXPECT_EQ(result.exitStatus, 64) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("damaged at byte " + std::to_string(position) + " (record 20)"), std::string::npos)
        << result.err;
    // The destination must still hold only 0xEE bytes, showing the damage was found before any
    // write.
    EXPECT_TRUE(readFileBytes(dir.file("dst")) == std::string(data.size(), '\xEE'));
}

// The records of a compressed image, each with its length field.
std::vector<std::string> recordsOf(const std::string& image) {
    std::vector<std::string> records;
    // Each step advances by the record just taken, including its 4-byte length field. The loop
    // ends when fewer than four bytes remain after the 4-byte header.
    for (std::uint64_t position = 4; position + 4 <= image.size(); position += records.back().size())
        records.push_back(image.substr(position, 4 + le32(image, position)));
    return records;
}

// Concatenates `records[first]` up to, but not including, `records[last]`.
std::string joined(const std::vector<std::string>& records, std::size_t first, std::size_t last) {
    std::string bytes;
    for (std::size_t k = first; k < last; ++k) bytes += records[k];
    return bytes;
}

// Images whose every record is sound but which are not the whole of what was imaged, and images
// of nothing, are refused before anything is written.
TEST(CliRestore, IncompleteOrEmptyImagesAreRefusedBeforeWriting) {
    TempDir dir;
    const std::string data = diskContent(1000 * 512, 8);
    writeFileBytes(dir.file("src"), data);
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("disk.img"), "--compress"}, dir.path()).exitStatus, 0);
    // With 8 sectors per track, that image's first record holds a 4096-byte unit, unlike the
    // 32256-byte units of disk.img.
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("eights.img"), "--compress", "--sectors-per-track", "8"},
                     dir.path()).exitStatus,
              0);
    const std::vector<std::string> records = recordsOf(readFileBytes(dir.file("disk.img")));
    const std::vector<std::string> eights = recordsOf(readFileBytes(dir.file("eights.img")));
    ASSERT_EQ(records.size(), 70u);
    // Gives the byte offset of record k: the 4-byte header plus the lengths of all earlier
    // records. This is the offset the error message reports.
    auto positionOf = [&](std::size_t k) { return std::to_string(4 + joined(records, 0, k).size()); };
    const struct {
        const char* name;
        std::string image;
        std::string mentions;
    } cases[] = {
        {"raw header only", kRawHeader, "holds no data"},
        {"compressed header only", kCompressedHeader, "holds no data"},
        {"cut after record 40", kCompressedHeader + joined(records, 0, 40),
         "(record 40): the image ends after 496640 of 512000 bytes"},  // 15 units and 25 sectors
        {"a 4 KiB record of another image spliced in",
         kCompressedHeader + joined(records, 0, 3) + eights[0] + joined(records, 3, 70),
         "damaged at byte " + positionOf(3) + " (record 3)"},
        {"a record of the same size from another place",
         kCompressedHeader + joined(records, 0, 5) + records[7] + joined(records, 6, 70),
         "damaged at byte " + positionOf(5) + " (record 5)"},
    };
    // Each case rewrites bad.img and refills the destination, so no case depends on an earlier
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(dir.file("bad.img"), c.image);
        writeFileBytes(dir.file("dst"), std::string(data.size(), '\xEE'));
        ProcessResult result = runCli({"restore", dir.file("bad.img"), dir.file("dst")}, dir.path());
        EXPECT_EQ(result.exitStatus, 64) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        EXPECT_TRUE(readFileBytes(dir.file("dst")) == std::string(data.size(), '\xEE')) << "the destination was written";
    }
}

// An image written before records stated their place restores as before, with a warning that
// whether it is complete cannot be checked.
TEST(CliRestore, AnOlderImageRestoresWithAWarning) {
    TempDir dir;
    const std::string data = diskContent(1000 * 512, 9);
    writeFileBytes(dir.file("src"), data);
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("disk.img"), "--compress"}, dir.path()).exitStatus, 0);
    std::string older = kCompressedHeader;
    for (std::string record : recordsOf(readFileBytes(dir.file("disk.img")))) {
        // The same archive without its comment: an end record whose comment length is 0.
        constexpr std::size_t kStatement = 52;
        ASSERT_EQ(record.substr(record.size() - kStatement, 8), "vesk at=");
        record.resize(record.size() - kStatement);
        // The last two bytes of the ZIP end record are the comment length. Zeroing them matches
        // the removed comment.
        record[record.size() - 2] = record[record.size() - 1] = '\0';
        // The record is shorter now, so its little-endian length field is rewritten, lowest byte
        // first.
        const auto length = static_cast<std::uint32_t>(record.size() - 4);
        for (int i = 0; i < 4; ++i) record[i] = static_cast<char>(length >> (8 * i));
        older += record;
    }
    writeFileBytes(dir.file("older.img"), older);
    writeFileBytes(dir.file("dst"), std::string(data.size(), '\xEE'));

    ProcessResult result = runCli({"restore", dir.file("older.img"), dir.file("dst")}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(outputLines(result.err).front(),
              "vesk-cli: warning: the image does not state its size (an older version made it): whether it is "
              "complete cannot be checked");
    EXPECT_TRUE(readFileBytes(dir.file("dst")) == data);
    // The current image, restored onto the same destination, must give no warning.
    ProcessResult current = runCli({"restore", dir.file("disk.img"), dir.file("dst")}, dir.path());
    EXPECT_EQ(current.exitStatus, 0);
    EXPECT_EQ(current.err.find("warning"), std::string::npos) << current.err;
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// A clean run's log says what was done, with which files and settings, its rows and its end; its
// map calls every sector copied.
TEST(CliLogAndMap, ACleanRunKeepsItsLogAndAMapWithNothingMissing) {
    TempDir dir;
    writeFileBytes(dir.file("src"), diskContent(1000 * 512, 4));
    writeFileBytes(dir.file("dst"), std::string(1000 * 512, '\0'));
    // LC_ALL=C fixes the locale, so the log's wording and number format can be matched exactly.
    ProcessResult run = runCli({"clone", dir.file("src"), dir.file("dst"), "--retries", "3", "--skip", "5", "--log",
                  dir.file("run.log"), "--map", dir.file("run.map")},
                 dir.path(), {{"LC_ALL", "C"}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string log = readFileBytes(dir.file("run.log"));
    // 512000 bytes / 1024 = 500.000 KB. The retry and skip options must appear in the log as they
    // were given.
    for (const std::string& line : std::vector<std::string>{"Vesk Plenmar: clone\n", "Source:      " + dir.file("src") + ", 500.000 KB (512000 bytes)\n",
                                    "Retries: 3, skip range: 5 units\n", "Completed: an exact copy.\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
    EXPECT_EQ(printedRows(log), printedRows(run.out)) << "the log holds the rows the run printed";
    const std::string map = readFileBytes(dir.file("run.map"));
    // Takes the map from its column header on. There is one entry from 0 covering 0x7D000 = 512000
    // bytes, all marked "+".
    EXPECT_EQ(map.substr(map.find("#      pos")), "#      pos        size  status\n0x00000000  0x0007D000  +\n");
}

TEST(CliLogAndMap, AFileThatCannotBeWrittenStopsBeforeAnythingIsCopied) {
    TempDir dir;
    writeFileBytes(dir.file("src"), diskContent(100 * 512, 4));
    writeFileBytes(dir.file("dst"), std::string(100 * 512, 'u'));
    // The log's folder does not exist, so the run must stop with 64 and the destination keeps its
    // 'u' bytes.
    ProcessResult run = runCli({"clone", dir.file("src"), dir.file("dst"), "--log", dir.file("missing/run.log")},
                               dir.path(), {{"LC_ALL", "C"}});
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_NE(run.err.find("the folder of the log"), std::string::npos) << run.err;
    EXPECT_EQ(readFileBytes(dir.file("dst")), std::string(100 * 512, 'u'));
    // Same check for the map. Its error message mentions "does not exist" rather than a folder.
    ProcessResult mapped = runCli({"clone", dir.file("src"), dir.file("dst"), "--map", dir.file("missing/run.map")},
                                  dir.path(), {{"LC_ALL", "C"}});
    EXPECT_EQ(mapped.exitStatus, 64) << "a map that cannot be written is refused before the copy";
    EXPECT_NE(mapped.err.find("does not exist"), std::string::npos) << mapped.err;
    EXPECT_EQ(readFileBytes(dir.file("dst")), std::string(100 * 512, 'u'));
}

TEST(CliLogAndMap, AMapLostAfterACompleteCopySaysTheCopyIsWhole) {
    // Setting the append-only attribute needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder append-only";
    TempDir dir;
    const std::string folder = dir.file("kept");
    std::filesystem::create_directory(folder);
    // An older map of nothing copied yet: the run starts afresh.
    const std::string older = "# Mapfile\n0x00000000     ?               1\n0x00000000  0x0000C800  ?\n";
    writeFileBytes(folder + "/run.map", older);
    // The map's folder takes new files but lets none be replaced: the map's rename fails.
    if (std::system(("chattr +a '" + folder + "'").c_str()) != 0) GTEST_SKIP() << "no append-only folders here";
    writeFileBytes(dir.file("src"), diskContent(100 * 512, 4));
    writeFileBytes(dir.file("dst"), std::string(100 * 512, 'u'));
    ProcessResult run = runCli({"clone", dir.file("src"), dir.file("dst"), "--map", folder + "/run.map"}, dir.path(),
                               {{"LC_ALL", "C"}});
    // Clears the attribute so the temporary folder can be removed afterwards.
    std::system(("chattr -a '" + folder + "'").c_str());
    // Exit 1 means the copy finished but the map could not be saved. The old map must stay as it
    // was.
    EXPECT_EQ(run.exitStatus, 1) << "completed, but not all that was asked for: " << run.err;
    EXPECT_NE(run.err.find("cannot write the map"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the copy is complete"), std::string::npos) << run.err;
    EXPECT_EQ(readFileBytes(dir.file("dst")), readFileBytes(dir.file("src")));
    EXPECT_EQ(readFileBytes(folder + "/run.map"), older);
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// One hash for a disk and every image of it: what its whole sectors hold, as Python's hashlib
// computes it independently.
TEST(CliHash, ADiskAndItsImagesHaveOneHash) {
    TempDir dir;
    writeFileBytes(dir.file("src"), diskContent(1000 * 512, 6));
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("raw.img")}, dir.path()).exitStatus, 0);
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("packed.img"), "--compress"}, dir.path()).exitStatus, 0);
    // Hashes only the first 512000 bytes, the whole sectors of the source, independently of the
    // program.
    ProcessResult python = runProgram(
        "python3", {"-c", "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()[:512000]).hexdigest())",
                    dir.file("src")},
        dir.path());
    if (python.exitStatus != 0) GTEST_SKIP() << "python3 is needed as the independent hash";
    const std::string expected = python.out.substr(0, 64);
    // The disk and both of its images must print the same line: digest, two spaces, then the path.
    for (const std::string name : {"src", "raw.img", "packed.img"}) {
        ProcessResult hashed = runCli({"hash", dir.file(name)}, dir.path());
        EXPECT_EQ(hashed.exitStatus, 0) << hashed.err;
        EXPECT_EQ(hashed.out, expected + "  " + dir.file(name) + "\n") << name;
    }

    // A damaged image has no hash: the command says why.
    std::string damaged = readFileBytes(dir.file("packed.img"));
    // Cutting 10 bytes off the last record damages the packed image. The hash command must then
    // exit with 2 and print nothing on stdout.
    damaged.resize(damaged.size() - 10);
    writeFileBytes(dir.file("damaged.img"), damaged);
    ProcessResult refused = runCli({"hash", dir.file("damaged.img")}, dir.path());
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("damaged"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());
}

}  // namespace
}  // namespace vesk::test
