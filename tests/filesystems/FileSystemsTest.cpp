// The file-system layer against file systems made by their own tools. The risk: a used-space copy
// that leaves out a byte some file or structure needs, a file system trusted that should have been
// copied whole, and a damaged-files report that names the wrong file. Each copy is judged by the
// file systems' own checkers and by comparing every file; each report against positions found by
// searching the disk for the files' own bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "filesystems/DiskSurvey.h"
#include "platform/FileHandle.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using filesystems::ByteRange;

const std::string kScripts = VESK_SOURCE_DIR "/tests/filesystems/";
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(ByteRangeTest, NormalizedSortsJoinsAndDropsEmptyRanges) {
    struct Case {
        std::vector<ByteRange> given, expected;
    } cases[] = {
        {{}, {}},
        {{{10, 0}}, {}},
        {{{20, 5}, {0, 5}}, {{0, 5}, {20, 5}}},
        {{{0, 5}, {5, 5}}, {{0, 10}}},           // touching
        {{{0, 10}, {3, 2}}, {{0, 10}}},          // inside
        {{{0, 10}, {8, 10}, {30, 1}}, {{0, 18}, {30, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(filesystems::normalized(c.given), c.expected);
}

struct Fixture {
    std::string folder;
    std::string disk;
    struct Part {
        std::uint64_t offset, size;
    };
    std::map<int, Part> layout;
};

// Tools, root and FUSE: what the fixtures need. Empty when all is there.
std::string missingForFixtures() {
    std::string why;
    if (::geteuid() != 0) return "the fixtures mount FUSE file systems and loop devices: run as root";
    if (!loopDevicesAvailable(why)) return why;
    for (const char* tool : {"sgdisk", "mkntfs", "ntfs-3g", "mkfs.vfat", "mcopy", "mkfs.exfat", "mount.exfat-fuse",
                             "fsck.exfat", "ntfsfix", "debugfs"})
        if (runProgram({"/bin/sh", "-c", std::string("command -v ") + tool}) != 0) return std::string(tool) + " is not installed";
    return {};
}

class FileSystemsDiskTest : public ::testing::Test {
protected:
    // The disks are made once for the whole program: making them is the slow part.
    static void SetUpTestSuite() {
        why_ = missingForFixtures();
        if (!why_.empty()) return;
        folder_ = new TempDir;
        for (const char* scheme : {"gpt", "mbr"}) {
            Fixture fixture;
            fixture.folder = folder_->file(scheme);
            fixture.disk = fixture.folder + "/disk.img";
            if (runProgram({kScripts + "make-test-disk.sh", fixture.folder, scheme, "24"}, folder_->file("make.log")) != 0) {
                why_ = "the test disk could not be made: " + readFileBytes(folder_->file("make.log"));
                return;
            }
            std::ifstream layout(fixture.folder + "/layout");
            int number = 0;
            std::uint64_t offset = 0, size = 0;
            std::string type;
            while (layout >> number >> offset >> size >> type) fixture.layout[number] = {offset, size};
            fixtures_[scheme] = fixture;
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << why_;
    }

    static inline std::string why_;
    static inline TempDir* folder_ = nullptr;
    static inline std::map<std::string, Fixture> fixtures_;
};

TEST_F(FileSystemsDiskTest, SurveyReadsTheTableAndEveryFileSystemFromTheWholeDisk) {
    for (const auto& [scheme, fixture] : fixtures_) {
        SCOPED_TRACE(scheme);
        const auto survey = filesystems::surveyDisk(fixture.disk, true);
        ASSERT_EQ(survey.table.error, "");
        EXPECT_EQ(survey.table.scheme, scheme == "gpt" ? filesystems::PartitionTable::Scheme::Gpt
                                                       : filesystems::PartitionTable::Scheme::Mbr);
        struct Expected {
            const char* type;
            const char* label;
        } expected[] = {{"ext4", "linuxdata"}, {"ntfs", "windata"}, {"vfat", "FATDATA"}, {"exfat", "exdata"}, {"swap", "swapspace"}};
        ASSERT_EQ(survey.volumes.size(), std::size(expected));
        for (std::size_t i = 0; i < survey.volumes.size(); ++i) {
            const auto& volume = survey.volumes[i];
            SCOPED_TRACE(expected[i].type);
            EXPECT_EQ(volume.fileSystem.type, expected[i].type);
            EXPECT_EQ(volume.fileSystem.label, expected[i].label);
            EXPECT_EQ(volume.partition.offset, fixture.layout.at(int(i) + 1).offset);
            EXPECT_EQ(volume.partition.size, fixture.layout.at(int(i) + 1).size);
            ASSERT_TRUE(volume.used.ranges.has_value()) << volume.used.whyWhole;
            // Used space is a small part of each: the files are a few MiB.
            EXPECT_LT(volume.bytesToCopy(), volume.partition.size / 4);
        }
        EXPECT_EQ(survey.volumes[4].bytesToCopy(), 4096u);  // swap: its header page
    }
}

// Copies only the bytes the layer names into an empty sparse disk: every file system must then
// check clean and hold every file unchanged.
TEST_F(FileSystemsDiskTest, ACopyOfTheUsedBytesOnlyHoldsEveryFileSystemWhole) {
    for (const auto& [scheme, fixture] : fixtures_) {
        SCOPED_TRACE(scheme);
        const auto survey = filesystems::surveyDisk(fixture.disk, true);
        const auto ranges = filesystems::bytesToRead(survey);
        std::uint64_t insidePartitions = 0;
        for (const auto& volume : survey.volumes) insidePartitions += volume.bytesToCopy();
        EXPECT_LT(insidePartitions, 400 * kMiB);
        const std::string copy = fixture.folder + "/used-only.img";
        platform::FileHandle source = platform::FileHandle::open(fixture.disk, O_RDONLY);
        platform::FileHandle target = platform::FileHandle::open(copy, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(source.valid() && target.valid());
        ASSERT_EQ(::ftruncate(target.fd(), 4096 * kMiB), 0);
        std::vector<std::byte> buffer(4 * kMiB);
        for (const ByteRange& range : ranges)
            for (std::uint64_t at = range.offset; at < range.end(); at += buffer.size()) {
                const std::span<std::byte> piece(buffer.data(), std::min<std::uint64_t>(buffer.size(), range.end() - at));
                ASSERT_TRUE(platform::readFully(source.fd(), at, piece));
                ASSERT_TRUE(platform::writeFully(target.fd(), at, piece));
            }
        const std::string log = fixture.folder + "/check.log";
        EXPECT_EQ(runProgram({kScripts + "check-partitions.sh", copy, fixture.folder}, log), 0) << readFileBytes(log);
        ::unlink(copy.c_str());
    }
}

// Each damage that leaves a file system's answer unsure, on a small file system made by its own
// tool in a file standing in for a disk: the layer copies it whole and says why.
TEST_F(FileSystemsDiskTest, AFileSystemItCannotVouchForIsCopiedWhole) {
    struct Case {
        const char* name;
        const char* make;    // shell, with $F the file
        const char* reason;  // part of why it is copied whole; empty: it is vouched for
    } cases[] = {
        {"ext4 sound", "mkfs.ext4 -q -F $F 64M", ""},
        {"ext4 journal needing recovery", "mkfs.ext4 -q -F $F 64M && debugfs -w -R 'feature needs_recovery' $F", "journal needs recovery"},
        {"ext4 damaged block bitmap",
         "mkfs.ext4 -q -F $F 64M && b=$(dumpe2fs $F 2>/dev/null | sed -n 's/.*Block bitmap at \\([0-9]*\\).*/\\1/p' | head -1) && "
         "head -c 4096 /dev/urandom | dd of=$F bs=1024 seek=$b conv=notrunc status=none",
         "block bitmap"},
        {"ext4 marked with errors", "mkfs.ext4 -q -F $F 64M && debugfs -w -R 'ssv state 3' $F", "needing a check"},
        {"FAT sound", "truncate -s 64M $F && mkfs.vfat -F 32 $F", ""},
        {"FAT whose two FATs differ",
         "truncate -s 64M $F && mkfs.vfat -F 32 -R 32 $F && printf '\\x07' | dd of=$F bs=1 seek=$((32*512+9)) conv=notrunc status=none",
         "two FATs differ"},
        {"exFAT sound", "truncate -s 64M $F && mkfs.exfat $F", ""},
        {"exFAT marked dirty",
         "truncate -s 64M $F && mkfs.exfat $F && python3 -c \"import struct, sys\n"
         "f = open(sys.argv[1], 'r+b'); region = bytearray(f.read(12 * 512)); region[106] |= 2; c = 0\n"
         "for i, b in enumerate(region[:11 * 512]):\n"
         "    c = c if i in (106, 107, 112) else ((c >> 1) | ((c & 1) << 31)) + b & 0xFFFFFFFF\n"
         "region[11 * 512:] = struct.pack('<I', c) * 128; f.seek(0); f.write(region)\" $F",
         "dirty"},
        {"NTFS sound", "truncate -s 64M $F && mkntfs -q -F -Q $F", ""},
        {"no file system", "head -c 16M /dev/urandom | dd of=$F status=none", "no file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder_->file("volume.img");
        ::unlink(file.c_str());
        ASSERT_EQ(runProgram({"/bin/sh", "-c", std::string("F=") + file + "; " + c.make + " >/dev/null 2>&1"}), 0);
        const auto survey = filesystems::surveyDisk(file, true);
        if (std::string(c.name) == "no file system") {
            // Nothing recognised on a disk without a table: everything is read.
            EXPECT_TRUE(survey.volumes.empty());
            EXPECT_EQ(filesystems::bytesToRead(survey), (std::vector<ByteRange>{{0, 16 * kMiB}}));
            continue;
        }
        ASSERT_EQ(survey.volumes.size(), 1u);
        const auto& used = survey.volumes[0].used;
        if (*c.reason == '\0') {
            EXPECT_TRUE(used.ranges.has_value()) << used.whyWhole;
        } else {
            EXPECT_FALSE(used.ranges.has_value());
            EXPECT_NE(used.whyWhole.find(c.reason), std::string::npos) << used.whyWhole;
            EXPECT_EQ(filesystems::bytesToRead(survey), (std::vector<ByteRange>{{0, survey.table.diskBytes}}));
        }
    }
}

// The first sector in [from, to) of `disk` that holds `bytes` at its start (at `within` bytes
// into it), found by reading the disk: where a file's data or a name really lies.
std::uint64_t findSector(const std::string& disk, std::uint64_t from, std::uint64_t to, const std::string& bytes,
                         bool anywhereInSector = false) {
    platform::FileHandle handle = platform::FileHandle::open(disk, O_RDONLY);
    std::string chunk(4 * kMiB, '\0');
    for (std::uint64_t at = from; at < to; at += chunk.size()) {
        if (!platform::readFully(handle.fd(), at, {reinterpret_cast<std::byte*>(chunk.data()), chunk.size()})) break;
        for (std::size_t sector = 0; sector < chunk.size(); sector += 512) {
            if (!anywhereInSector) {
                if (chunk.compare(sector, bytes.size(), bytes) == 0) return (at + sector) / 512;
                continue;
            }
            if (std::string_view(chunk).substr(sector, 512).find(bytes) != std::string_view::npos) return (at + sector) / 512;
        }
    }
    return 0;
}

std::string utf16(const std::string& ascii) {
    std::string text;
    for (char c : ascii) text += std::string{c, '\0'};
    return text;
}

// Unreadable sectors in three files, a folder and free space of each file system, on a FUSE disk:
// the report of an image of it names exactly those.
TEST_F(FileSystemsDiskTest, DamagedFilesNameExactlyTheFilesFoldersAndFreeSpaceHit) {
    std::string why;
    if (!fuseAvailable(why)) GTEST_SKIP() << why;
    const Fixture& fixture = fixtures_.at("gpt");
    struct Part {
        int number;
        const char* description;
        std::string folderName;  // as the folder's entries store the name "small17.txt"
        std::uint64_t freeAt;    // a byte of the partition no file system of this size allocates
    } parts[] = {
        {1, "partition 1 (ext4, label \"linuxdata\")", "small17.txt", 1000 * kMiB},
        {2, "partition 2 (ntfs, label \"windata\")", utf16("small17.txt"), 700 * kMiB},
        {3, "partition 3 (vfat, label \"FATDATA\")", "SMALL17 TXT", 500 * kMiB},
        {4, "partition 4 (exfat, label \"exdata\")", utf16("small17.txt"), 250 * kMiB},
    };
    std::vector<std::uint64_t> bad;
    std::vector<std::string> expected;
    for (const Part& part : parts) {
        const auto [offset, size] = fixture.layout.at(part.number);
        const std::string files = fixture.folder + "/files/" + std::to_string(part.number);
        for (const char* file : {"/media/first.bin", "/media/second.bin", "/docs/deep/third.bin"}) {
            const std::string content = readFileBytes(files + file);
            // A sector 1 MiB into the file, found by its own bytes.
            const std::uint64_t sector = findSector(fixture.disk, offset, offset + size, content.substr(kMiB, 512));
            ASSERT_NE(sector, 0u) << part.description << file;
            bad.push_back(sector);
            expected.push_back(std::to_string(sector) + "\t" + std::to_string(sector) + "\t" + part.description + "\tfile\t" + file);
        }
        std::uint64_t folder = findSector(fixture.disk, offset, offset + size, part.folderName, true);
        if (part.number == 2) {
            // NTFS keeps the name also in the file's own MFT record: take the one in the folder's index.
            for (std::uint64_t from = offset; folder != 0; from = folder * 512 + 512) {
                folder = findSector(fixture.disk, from, offset + size, part.folderName, true);
                std::string block(4, '\0');
                platform::FileHandle handle = platform::FileHandle::open(fixture.disk, O_RDONLY);
                ASSERT_TRUE(platform::readFully(handle.fd(), (folder * 512 - offset) / 4096 * 4096 + offset,
                                                {reinterpret_cast<std::byte*>(block.data()), 4}));
                if (block == "INDX") break;
            }
        }
        ASSERT_NE(folder, 0u) << part.description;
        bad.push_back(folder);
        expected.push_back(std::to_string(folder) + "\t" + std::to_string(folder) + "\t" + part.description + "\tdirectory\t/notes");
        const std::uint64_t free = (offset + part.freeAt) / 512;
        bad.push_back(free);
        expected.push_back(std::to_string(free) + "\t" + std::to_string(free) + "\t" + part.description + "\tfree\t-");
    }
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return std::stoull(a) < std::stoull(b);
    });

    FuseMount::Options options;
    options.badSectors = bad;
    auto mount = FuseMount::mount(fixture.disk, options, why);
    ASSERT_TRUE(mount) << why;
    TempDir out;
    const std::string report = out.file("damaged.txt");
    // One sector per unit: only the unreadable sectors themselves are lost.
    const int status = runProgram({VESK_CLI_PATH, "image", mount->file(), out.file("copy.img"), "--sectors-per-track",
                                   "1", "--damaged-files", report},
                                  out.file("cli.log"));
    EXPECT_EQ(status, 1) << readFileBytes(out.file("cli.log"));
    std::istringstream lines(readFileBytes(report));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace vesk::test
