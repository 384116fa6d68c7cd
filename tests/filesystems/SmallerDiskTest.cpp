// A copy onto a disk smaller than its source, through vesk-cli on loop devices. The risk: a copy
// allowed onto a disk that cuts a partition, a refusal that does not say which partition is in
// the way, and a GPT left with its backup past the new disk's end (or none), so that the copy's
// table is damaged although every file system checks clean.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

const std::string kScripts = VESK_SOURCE_DIR "/tests/filesystems/";
constexpr std::uint64_t kMiB = 1024 * 1024;

std::string missingTools() {
    std::string why;
    if (::geteuid() != 0) return "the copies are made onto loop devices: run as root";
    if (!loopDevicesAvailable(why)) return why;
    for (const char* tool : {"sgdisk", "mkfs.ext4", "mkfs.vfat", "mcopy", "fsck.vfat", "debugfs"})
        if (runProgram({"/bin/sh", "-c", std::string("command -v ") + tool}) != 0) return std::string(tool) + " is not installed";
    return {};
}

// A 1 GiB GPT disk whose partitions end at 700 MiB: ext4 from 1 MiB to 400 MiB and FAT32 from
// there to 700 MiB, each with files; `folder`/layout and `folder`/files as check-partitions.sh reads them.
const char* kMakeDisk = R"(set -e
cd "$1"
mkdir -p files/1/docs files/2/docs
head -c 3M /dev/urandom > files/1/docs/one.bin; head -c 5M /dev/urandom > files/1/two.bin
head -c 4M /dev/urandom > files/2/docs/three.bin; echo small > files/2/small.txt
truncate -s 1G disk.img
sgdisk -o -n1:2048:819199 -t1:8300 -n2:819200:1433599 -t2:0700 disk.img >/dev/null
echo "1 $((2048 * 512)) $((817152 * 512)) ext4" > layout
echo "2 $((819200 * 512)) $((614400 * 512)) vfat" >> layout
mkfs.ext4 -q -F -d files/1 -E offset=$((2048 * 512)) disk.img $((817152 / 2))k
truncate -s $((614400 * 512)) fat.img
mkfs.vfat -F 32 fat.img >/dev/null
mmd -i fat.img ::/docs; mcopy -i fat.img files/2/docs/three.bin ::/docs/; mcopy -i fat.img files/2/small.txt ::/
dd if=fat.img of=disk.img bs=1M seek=400 conv=sparse,notrunc status=none
rm fat.img
)";

class SmallerDiskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        why_ = missingTools();
        if (!why_.empty()) return;
        folder_ = new TempDir;
        if (runProgram({"/bin/sh", "-c", kMakeDisk, "sh", folder_->path()}, folder_->file("make.log")) != 0)
            why_ = "the test disk could not be made: " + readFileBytes(folder_->file("make.log"));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << why_;
    }

    // An empty disk of `mib` MiB as a loop device.
    std::unique_ptr<LoopDevice> emptyDisk(const std::string& name, std::uint64_t mib) {
        const std::string file = folder_->file(name);
        ::unlink(file.c_str());
        std::ofstream(file).close();
        EXPECT_EQ(::truncate(file.c_str(), static_cast<off_t>(mib * kMiB)), 0);
        std::string why;
        auto loop = LoopDevice::attach(file, {}, why);
        EXPECT_TRUE(loop) << why;
        return loop;
    }

    static inline std::string why_;
    static inline TempDir* folder_ = nullptr;
};

// The copy checks clean partition by partition, every file equal, and its GPT is whole for sgdisk.
void expectWholeCopy(const std::string& disk, const std::string& fixture, const std::string& log) {
    EXPECT_EQ(runProgram({kScripts + "check-partitions.sh", disk, fixture}, log), 0) << readFileBytes(log);
    EXPECT_EQ(runProgram({"sgdisk", "-v", disk}, log), 0) << readFileBytes(log);
    const std::string verified = readFileBytes(log);
    EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
}

TEST_F(SmallerDiskTest, ACloneOntoASmallerDiskThatHoldsEveryPartitionChecksClean) {
    std::string why;
    auto source = LoopDevice::attach(folder_->file("disk.img"), {.readOnly = true}, why);
    ASSERT_TRUE(source) << why;
    auto destination = emptyDisk("800.img", 800);
    ASSERT_TRUE(destination);
    const int status = runProgram({VESK_CLI_PATH, "clone", source->path(), destination->path(), "--yes", "--verify"},
                                  folder_->file("clone.log"));
    const std::string said = readFileBytes(folder_->file("clone.log"));
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find("stops at byte"), std::string::npos) << said;
    expectWholeCopy(destination->path(), folder_->path(), folder_->file("check.log"));
}

// A compressed image's records past the partitions are read and checked, but not written.
TEST_F(SmallerDiskTest, ARestoreOfAnImageOntoASmallerDiskChecksClean) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        const std::string image = folder_->file("disk-copy.img");
        std::vector<std::string> imaging = {VESK_CLI_PATH, "image", folder_->file("disk.img"), image};
        if (compressed) imaging.push_back("--compress");
        ASSERT_EQ(runProgram(imaging, folder_->file("image.log")), 0) << readFileBytes(folder_->file("image.log"));
        auto destination = emptyDisk("800-restore.img", 800);
        ASSERT_TRUE(destination);
        const int status = runProgram({VESK_CLI_PATH, "restore", image, destination->path(), "--yes", "--verify"},
                                      folder_->file("restore.log"));
        const std::string said = readFileBytes(folder_->file("restore.log"));
        ASSERT_EQ(status, 0) << said;
        EXPECT_NE(said.find("stops at byte"), std::string::npos) << said;
        expectWholeCopy(destination->path(), folder_->path(), folder_->file("check.log"));
        ::unlink(image.c_str());
    }
}

// Refused before anything is written, with the reason: the first MiB of the destination (where
// the table would go) stays as it was.
TEST_F(SmallerDiskTest, ADiskThatCutsAPartitionIsRefusedNamingIt) {
    const std::string compressed = folder_->file("disk-copy-compressed.img");
    ASSERT_EQ(runProgram({VESK_CLI_PATH, "image", folder_->file("disk.img"), compressed, "--compress"},
                         folder_->file("image.log")),
              0)
        << readFileBytes(folder_->file("image.log"));
    struct Case {
        const char* name;
        const char* command;
        std::string source;
        std::uint64_t mib;
        const char* said;
    } cases[] = {
        {"clone onto 600 MiB", "clone", folder_->file("disk.img"), 600, "partition 2 (Microsoft basic data) ends at 734003200 bytes (700 MiB)"},
        {"clone onto 700 MiB: no room for the backup table", "clone", folder_->file("disk.img"), 700,
         "partition 2 (Microsoft basic data) ends at 734003200 bytes (700 MiB), with 16896 bytes of GPT backup after it"},
        {"restore of a compressed image onto 600 MiB", "restore", compressed, 600, "partition 2 (Microsoft basic data) ends at 734003200 bytes (700 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto destination = emptyDisk("small.img", c.mib);
        ASSERT_TRUE(destination);
        const int status = runProgram({VESK_CLI_PATH, c.command, c.source, destination->path(), "--yes"},
                                      folder_->file("refused.log"));
        const std::string said = readFileBytes(folder_->file("refused.log"));
        EXPECT_EQ(status, 64) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        std::ifstream written(folder_->file("small.img"), std::ios::binary);
        std::string start(kMiB, '\1');
        written.read(start.data(), static_cast<std::streamsize>(start.size()));
        EXPECT_EQ(start, std::string(kMiB, '\0')) << "the destination was written";
    }
    ::unlink(compressed.c_str());
}

}  // namespace
}  // namespace vesk::test
