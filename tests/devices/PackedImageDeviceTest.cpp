// Packed plain images restored onto real loop devices by vesk-cli, as a person restores a
// distribution's .img.xz, and what can go wrong on the way: a disk too small for data whose size
// only the unpacking tells, and a packed file that cannot be read. Also the list's device paths,
// which tell apart two loop devices over files of one name.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

#include "tests/cli/CliProcess.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kDiskBytes = 4u << 20;

class PackedImageDevice : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        data_ = diskContent(kDiskBytes, 23);
        writeFileBytes(dir_.file("data.bin"), data_);
    }
    // A loop device over a new file of `bytes` zeros in `folder`.
    std::unique_ptr<LoopDevice> loopOver(const std::string& file, std::uint64_t bytes) {
        writeFileBytes(file, std::string(bytes, '\0'));
        std::string why;
        auto loop = LoopDevice::attach(file, {}, why);
        EXPECT_TRUE(loop) << why;
        return loop;
    }
    std::string make(const std::string& name, const std::string& command) {
        ProcessResult made = test::runProgram("sh", {"-c", "cd \"$0\" && " + command + " > " + name, dir_.path()}, dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << command << ": " << made.err;
        return dir_.file(name);
    }
    std::string deviceBytes(const LoopDevice& loop, std::uint64_t bytes) {
        return readFileBytes(loop.path()).substr(0, bytes);
    }

    TempDir dir_;
    TempDir other_;
    std::string data_;
};

TEST_F(PackedImageDevice, ListShowsEachDevicePathAndTheFileBehindALoopDevice) {
    std::filesystem::create_directory(dir_.file("a"));
    std::filesystem::create_directory(dir_.file("b"));
    auto first = loopOver(dir_.file("a/disk.img"), 1u << 20);
    auto second = loopOver(dir_.file("b/disk.img"), 1u << 20);
    ASSERT_TRUE(first && second);
    ProcessResult listed = runCli({"list"}, dir_.path());
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    for (const auto& [loop, file] : {std::pair{first.get(), dir_.file("a/disk.img")}, std::pair{second.get(), dir_.file("b/disk.img")}}) {
        bool found = false;
        for (const std::string& line : outputLines(listed.out))
            if (line.find(" " + loop->path() + " ") != std::string::npos) {
                found = true;
                EXPECT_NE(line.find(file), std::string::npos) << line;
            }
        EXPECT_TRUE(found) << loop->path() << " is not listed:\n" << listed.out;
    }
}

TEST_F(PackedImageDevice, RestoresAnXzImageOfSeveralBlocksInOneCommand) {
    const std::string image = make("distro.img.xz", "xz -T2 --block-size=500000 -c data.bin");
    auto target = loopOver(other_.file("target"), kDiskBytes + (1u << 20));
    ASSERT_TRUE(target);
    ProcessResult run = runCli({"restore", image, target->path(), "--yes", "--verify"}, dir_.path());
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(deviceBytes(*target, kDiskBytes) == data_);
}

// gzip records no size: the disk's end is found as the data are unpacked, and nothing goes past it.
TEST_F(PackedImageDevice, DataLargerThanTheDiskStopAtItsEnd) {
    const std::string image = make("big.img.gz", "gzip -c data.bin");
    auto target = loopOver(other_.file("target"), kDiskBytes / 2);
    ASSERT_TRUE(target);
    ProcessResult run = runCli({"restore", image, target->path(), "--yes"}, dir_.path());
    EXPECT_EQ(run.exitStatus, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("more data than the destination"), std::string::npos) << run.out;
    EXPECT_EQ(std::filesystem::file_size(other_.file("target")), kDiskBytes / 2);
}

// The packed file itself fails a read (a bad sector under it): the run ends there, named.
TEST_F(PackedImageDevice, AnUnreadablePackedFileEndsTheRunWithItsRow) {
    std::string why;
    if (!fuseAvailable(why)) GTEST_SKIP() << why;
    const std::string image = make("data.img.zst", "zstd -q -c data.bin");
    const std::uint64_t packedBytes = std::filesystem::file_size(image);
    FuseMount::Options options;
    options.badSectors = {packedBytes / 512 / 2};
    auto mount = FuseMount::mount(image, options, why);
    ASSERT_TRUE(mount) << why;
    auto target = loopOver(other_.file("target"), kDiskBytes);
    ASSERT_TRUE(target);
    ProcessResult run = runCli({"restore", mount->file(), target->path(), "--yes"}, dir_.path());
    target.reset();
    EXPECT_EQ(run.exitStatus, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("Unreadable sector"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Input/output error"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The image was restored."), std::string::npos) << run.out;
}

// A stop signal in the middle of the unpacking: the run ends as stopped, never as restored.
TEST_F(PackedImageDevice, AStopSignalEndsTheRunAsStopped) {
    std::string why;
    if (!fuseAvailable(why)) GTEST_SKIP() << why;
    const std::string image = make("data.img.bz2", "bzip2 -c data.bin");
    FuseMount::Options options;
    options.readDelayMilliseconds = 200;  // a slow disk under the packed file
    auto mount = FuseMount::mount(image, options, why);
    ASSERT_TRUE(mount) << why;
    auto target = loopOver(other_.file("target"), kDiskBytes);
    ASSERT_TRUE(target);
    RunningProgram running = startProgram(VESK_CLI_PATH, {"restore", mount->file(), target->path(), "--yes"}, dir_.path());
    ::usleep(700 * 1000);
    running.signal(SIGTERM);
    ProcessResult run = running.wait();
    target.reset();
    EXPECT_EQ(run.exitStatus, 130) << run.out << run.err;
    EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("The image was restored."), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vesk::test
