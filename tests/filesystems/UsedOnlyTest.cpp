// A copy of the used space only (vesk-cli --used-only) of the file-system tests' 4 GiB disk, read
// from a FUSE disk that logs every read. The risk: a copy that leaves out a byte a file system
// needs (judged by each file system's own checker and by comparing every file after the copy is
// put onto a loop device), free space read all the same, a clone that writes over the
// destination's free space, and a file system whose bitmap cannot be trusted copied by it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "filesystems/DiskSurvey.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using filesystems::ByteRange;

const std::string kScripts = VESK_SOURCE_DIR "/tests/filesystems/";
constexpr std::uint64_t kMiB = 1024 * 1024;
// vesk-cli's unit for a file standing in for a disk: 63 sectors of 512 bytes.
constexpr std::uint64_t kUnitBytes = 63 * 512;

std::string missingTools() {
    std::string why;
    if (::geteuid() != 0) return "the copies are read from FUSE and written onto loop devices: run as root";
    if (!loopDevicesAvailable(why)) return why;
    if (!fuseAvailable(why)) return why;
    for (const char* tool : {"sgdisk", "mkntfs", "ntfs-3g", "mkfs.vfat", "mcopy", "mkfs.exfat", "fsck.exfat",
                             "ntfsfix", "debugfs", "dumpe2fs"})
        if (runProgram({"/bin/sh", "-c", std::string("command -v ") + tool}) != 0) return std::string(tool) + " is not installed";
    return {};
}

// Bytes of the reads in faultyfs's log ("offset length ok|EIO" a line) that fall outside
// `wanted`, each range of it widened to the units that meet it (a unit is read whole).
std::uint64_t bytesReadOutside(const std::string& readLog, const std::vector<ByteRange>& wanted) {
    std::vector<ByteRange> units;
    for (const ByteRange& range : wanted) {
        const std::uint64_t first = range.offset / kUnitBytes * kUnitBytes;
        const std::uint64_t end = (range.end() + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
        units.push_back({first, end - first});
    }
    units = filesystems::normalized(std::move(units));
    std::istringstream lines(readFileBytes(readLog));
    std::uint64_t offset = 0, length = 0, outside = 0;
    std::string result;
    while (lines >> offset >> length >> result) {
        std::uint64_t inside = 0;
        for (const ByteRange& unit : units) {
            const std::uint64_t from = std::max(offset, unit.offset), to = std::min(offset + length, unit.end());
            if (from < to) inside += to - from;
        }
        outside += length - inside;
    }
    return outside;
}

std::uint64_t allocatedBytes(const std::string& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_blocks) * 512 : 0;
}

class UsedOnlyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        why_ = missingTools();
        if (!why_.empty()) return;
        folder_ = new TempDir;
        if (runProgram({kScripts + "make-test-disk.sh", folder_->file("gpt"), "gpt", "24"}, folder_->file("make.log")) != 0)
            why_ = "the test disk could not be made: " + readFileBytes(folder_->file("make.log"));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << why_;
    }

    // An empty sparse disk file of `mib` MiB.
    static std::string emptyDiskFile(const std::string& name, std::uint64_t mib) {
        const std::string file = folder_->file(name);
        ::unlink(file.c_str());
        std::ofstream(file).close();
        EXPECT_EQ(::truncate(file.c_str(), static_cast<off_t>(mib * kMiB)), 0);
        return file;
    }

    static inline std::string why_;
    static inline TempDir* folder_ = nullptr;
};

TEST_F(UsedOnlyTest, AUsedSpaceCopyReadsNoFreeSpaceAndHoldsEveryFileSystemWhole) {
    const std::string fixture = folder_->file("gpt");
    const std::string disk = fixture + "/disk.img";
    const filesystems::DiskSurvey survey = filesystems::surveyDisk(disk, true);
    const std::vector<ByteRange> wanted = filesystems::bytesToRead(survey);
    // The table, the unpartitioned space after the partitions (copied whole) and a few MiB of
    // files: well under half of the disk.
    ASSERT_LT(filesystems::totalLength(wanted), 2048 * kMiB);
    struct Case {
        const char* name;
        const char* command;
        std::vector<std::string> options;
    } cases[] = {
        {"raw image", "image", {}},
        {"compressed image", "image", {"--compress"}},
        {"clone", "clone", {"--yes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        FuseMount::Options fuse;
        fuse.readLog = folder_->file("reads.log");
        ::unlink(fuse.readLog.c_str());
        auto mount = FuseMount::mount(disk, fuse, why);
        ASSERT_TRUE(mount) << why;
        const std::string destinationFile = emptyDiskFile("destination.img", 4096);
        auto destination = LoopDevice::attach(destinationFile, {}, why);
        ASSERT_TRUE(destination) << why;
        const std::string image = folder_->file("copy.img");
        const bool clone = std::string(c.command) == "clone";
        std::vector<std::string> command = {VESK_CLI_PATH, c.command, mount->file(), clone ? destination->path() : image,
                                            "--used-only", "--verify", "--log", folder_->file("run.log")};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const int status = runProgram(command, folder_->file("cli.log"));
        ASSERT_EQ(status, 0) << readFileBytes(folder_->file("cli.log"));

        // Each partition's row says what was copied of it.
        const std::string log = readFileBytes(folder_->file("run.log"));
        for (const char* row : {"Partition 1 (ext4, \"linuxdata\"): used space only", "Partition 2 (ntfs, \"windata\"): used space only",
                                "Partition 3 (vfat, \"FATDATA\"): used space only", "Partition 4 (exfat, \"exdata\"): used space only",
                                "Partition 5 (swap, \"swapspace\"): used space only"})
            EXPECT_NE(log.find(row), std::string::npos) << row << "\n" << log;
        // The copy and its verification read the used space only. The survey's probes for
        // signatures look at each partition's first and last 512 KiB: a few MiB in all, where a
        // copy of the free space would read 2.7 GiB.
        EXPECT_LT(bytesReadOutside(fuse.readLog, wanted), 8 * kMiB);

        if (clone) {
            // The free space of the destination was not written: its file stays mostly holes.
            EXPECT_LT(allocatedBytes(destinationFile), filesystems::totalLength(wanted) + 64 * kMiB);
        } else {
            const int restored = runProgram({VESK_CLI_PATH, "restore", image, destination->path(), "--yes"},
                                            folder_->file("restore.log"));
            ASSERT_EQ(restored, 0) << readFileBytes(folder_->file("restore.log"));
            ::unlink(image.c_str());
        }
        const std::string checked = folder_->file("check.log");
        EXPECT_EQ(runProgram({kScripts + "check-partitions.sh", destination->path(), fixture}, checked), 0)
            << readFileBytes(checked);
    }
}

// A file system whose free space holds old data: sound, its free space is left out (the image
// holds zeros there); with its block bitmap damaged, it cannot say what is free and is copied
// whole, every byte as on the disk.
TEST_F(UsedOnlyTest, AFileSystemWithADamagedBitmapIsCopiedWhole) {
    const char* kMakeExt4 = R"(set -e
F=$1
head -c 64M /dev/urandom > $F
mkfs.ext4 -q -F -E nodiscard $F 64M
if [ "$2" = damaged ]; then
  b=$(dumpe2fs $F 2>/dev/null | sed -n 's/.*Block bitmap at \([0-9]*\).*/\1/p' | head -1)
  head -c 4096 /dev/urandom | dd of=$F bs=1024 seek=$b conv=notrunc status=none
fi
)";
    struct Case {
        const char* name;
        const char* row;
        bool copiedWhole;
    } cases[] = {
        {"sound", "Partition - (ext4): used space only", false},
        {"damaged", "Partition - (ext4): copied whole, its block bitmap cannot be trusted", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string disk = folder_->file("ext4.img");
        ASSERT_EQ(runProgram({"/bin/sh", "-c", kMakeExt4, "sh", disk, c.name}, folder_->file("make.log")), 0)
            << readFileBytes(folder_->file("make.log"));
        const std::string image = folder_->file("ext4-copy.img");
        ::unlink(image.c_str());
        ASSERT_EQ(runProgram({VESK_CLI_PATH, "image", disk, image, "--used-only", "--log", folder_->file("run.log")},
                             folder_->file("cli.log")),
                  0)
            << readFileBytes(folder_->file("cli.log"));
        const std::string log = readFileBytes(folder_->file("run.log"));
        EXPECT_NE(log.find(c.row), std::string::npos) << log;
        // The image's data after its 4-byte header, against the disk.
        const std::string data = readFileBytes(image).substr(4), original = readFileBytes(disk);
        ASSERT_EQ(data.size(), original.size());
        EXPECT_EQ(data == original, c.copiedWhole);
        ::unlink(image.c_str());
    }
}

}  // namespace
}  // namespace vesk::test
