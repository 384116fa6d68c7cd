// Storage that shares bytes with the other side of a job, or that a mounted file system reaches
// through a device stacked over it, is never written: a partition and its own disk, a loop device
// over a range of a disk, and a file system mounted from such a loop device. vesk-cli refuses each
// with exit 64 and the disk keeps its bytes; two partitions of one disk stay a legitimate clone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/devices/DeviceRun.h"
#include "tests/devices/Ext4Mount.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/MemoryDisk.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kDiskBytes = 24 * kMiB;
// The disk's table: the first partition at 1 MiB of 4 MiB, the second behind it up to the end.
constexpr std::uint64_t kFirstStart = kMiB;
constexpr std::uint64_t kFirstBytes = 4 * kMiB;

// The partition devices of a partitioned loop device, which nothing here scans by itself. They
// go again before the device is detached.
class PartitionNodes {
public:
    static std::unique_ptr<PartitionNodes> add(const std::string& disk, std::string& why) {
        if (std::system(("partx -a " + disk + " >/dev/null 2>&1").c_str()) != 0 ||
            !std::filesystem::exists(disk + "p2")) {
            why = "partx cannot add the partitions of " + disk;
            std::system(("partx -d " + disk + " >/dev/null 2>&1").c_str());
            return nullptr;
        }
        return std::unique_ptr<PartitionNodes>(new PartitionNodes(disk));
    }
    ~PartitionNodes() { std::system(("partx -d " + disk_ + " >/dev/null 2>&1").c_str()); }
    PartitionNodes(const PartitionNodes&) = delete;
    PartitionNodes& operator=(const PartitionNodes&) = delete;

    std::string partition(int number) const { return disk_ + "p" + std::to_string(number); }

private:
    explicit PartitionNodes(std::string disk) : disk_(std::move(disk)) {}
    std::string disk_;
};

class StorageOverlap : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        if (std::system("command -v sfdisk >/dev/null 2>&1 && command -v partx >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "sfdisk or partx (fdisk, util-linux) is missing";
        MemoryDisk content(kDiskBytes, 512);
        content.fillPattern(31);
        writeFileBytes(dir_.file("disk"), content.contents());
        const std::string table = "label: dos\n" + std::to_string(kFirstStart / 512) + "," +
                                  std::to_string(kFirstBytes / 512) + "\n,\n";
        writeFileBytes(dir_.file("table"), table);
        ASSERT_EQ(std::system(("sfdisk -q " + dir_.file("disk") + " < " + dir_.file("table") + " >/dev/null 2>&1").c_str()), 0);
        disk_ = attach(dir_.file("disk"), {});
        ASSERT_TRUE(disk_);
        partitions_ = PartitionNodes::add(disk_->path(), why);
        if (!partitions_) GTEST_SKIP() << why;
        MemoryDisk source(2 * kMiB, 512);
        source.fillPattern(5);
        source_ = source.contents();
        writeFileBytes(dir_.file("source"), source_);
        sourceDevice_ = attach(dir_.file("source"), {});
        writeFileBytes(dir_.file("disk.img"), std::string("\xF2\x2B\x00\x00", 4) + source_);
        before_ = readWholeFile(dir_.file("disk"));
    }

    std::unique_ptr<LoopDevice> attach(const std::string& file, const LoopDevice::Options& options) {
        std::string why;
        auto device = LoopDevice::attach(file, options, why);
        EXPECT_TRUE(device) << why;
        return device;
    }

    void expectRefused(std::vector<std::string> arguments, const std::string& mention) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        arguments.insert(arguments.begin(), VESK_CLI_PATH);
        const std::string output = dir_.file("output");
        EXPECT_EQ(runProgram(arguments, output), 64) << readWholeFile(output);
        EXPECT_NE(readWholeFile(output).find(mention), std::string::npos) << readWholeFile(output);
    }

    bool diskUnchanged() { return readWholeFile(dir_.file("disk")) == before_; }

    // Declared in this order so that mounts go before their devices, partition nodes before
    // their disk and devices before their files.
    TempDir dir_;
    std::string source_, before_;
    std::unique_ptr<LoopDevice> sourceDevice_;
    std::unique_ptr<LoopDevice> disk_;
    std::unique_ptr<PartitionNodes> partitions_;
    std::unique_ptr<LoopDevice> stacked_;
    std::unique_ptr<Ext4Mount> mount_;
};

TEST_F(StorageOverlap, APartitionAndItsDiskOrALoopDeviceOverTheDisk) {
    const std::string disk = disk_->path(), first = partitions_->partition(1), second = partitions_->partition(2);
    stacked_ = attach(disk, {false, 512, false, kFirstStart});
    ASSERT_TRUE(stacked_);
    const std::string overDisk = stacked_->path();
    const std::vector<std::vector<std::string>> overlapping = {
        {"clone", first, disk},     {"clone", disk, first},        {"clone", second, disk},
        {"clone", overDisk, disk},  {"clone", disk, overDisk},     {"clone", first, overDisk},
        {"clone", overDisk, second},
    };
    for (auto arguments : overlapping) {
        arguments.push_back("--yes");
        expectRefused(arguments, "same");
    }
    EXPECT_TRUE(diskUnchanged()) << "the disk was written";
}

// Two partitions of one disk share no byte: a copy of one onto the other is allowed, and leaves
// the table and the source partition alone.
TEST_F(StorageOverlap, OnePartitionOntoAnotherOfTheSameDisk) {
    const std::string output = dir_.file("output");
    EXPECT_EQ(runProgram({VESK_CLI_PATH, "clone", partitions_->partition(1), partitions_->partition(2), "--yes"}, output), 0)
        << readWholeFile(output);
    const std::string after = readWholeFile(dir_.file("disk"));
    EXPECT_TRUE(after.compare(0, kFirstStart + kFirstBytes, before_, 0, kFirstStart + kFirstBytes) == 0)
        << "the table or the first partition changed";
    EXPECT_TRUE(after.compare(kFirstStart + kFirstBytes, kFirstBytes, before_, kFirstStart, kFirstBytes) == 0)
        << "the second partition does not begin with the first";
}

// A file system mounted from a loop device over the disk (from 1 MiB on) uses the disk, its first
// partition and the second, which lies inside that range too: each is refused as in use, also with
// --force, and an image on that file system lies on the disk.
TEST_F(StorageOverlap, AFileSystemMountedThroughALoopDeviceOverTheDisk) {
    stacked_ = attach(disk_->path(), {false, 512, false, kFirstStart});
    ASSERT_TRUE(stacked_);
    std::string why;
    mount_ = Ext4Mount::make(stacked_->path(), dir_.file("mnt"), why);
    if (!mount_) GTEST_SKIP() << why;
    const std::string mounted = "mounted at " + mount_->folder();
    for (const std::string& destination : {disk_->path(), partitions_->partition(1), partitions_->partition(2)}) {
        for (const char* force : {"--yes", "--force"}) {
            expectRefused({"clone", sourceDevice_->path(), destination, "--yes", force}, mounted);
            expectRefused({"restore", dir_.file("disk.img"), destination, "--yes", force}, mounted);
        }
    }
    const std::string onIt = mount_->folder() + "/disk.img";
    writeFileBytes(onIt, std::string("\xF2\x2B\x00\x00", 4) + source_);
    expectRefused({"restore", onIt, disk_->path(), "--yes", "--force"}, "lies on the destination " + disk_->path());
    ASSERT_TRUE(mount_->unmount());
    // The file system itself writes while it is mounted: what shows a refused run is the table in
    // front of it unchanged and the source's bytes nowhere a destination begins.
    const std::string after = readWholeFile(dir_.file("disk"));
    EXPECT_TRUE(after.compare(0, kFirstStart, before_, 0, kFirstStart) == 0) << "the table was written";
    for (std::uint64_t start : {std::uint64_t{0}, kFirstStart, kFirstStart + kFirstBytes})
        EXPECT_FALSE(after.compare(start, source_.size(), source_) == 0) << "the source was written at " << start;
    EXPECT_EQ(std::system(("e2fsck -fn " + stacked_->path() + " >/dev/null 2>&1").c_str()), 0)
        << "the file system was damaged";
}

}  // namespace
}  // namespace vesk::test
