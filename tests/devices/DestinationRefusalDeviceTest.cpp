// vesk-cli never writes onto a block device the user did not mean, or one the system uses: a
// read-only device, a mounted one, one another program holds, one that is the image's own file,
// and none at all without a yes. Each is refused with exit 64 before anything is opened for
// writing, and the device keeps its bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

#include "platform/RawDisk.h"
#include "tests/devices/DeviceRun.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/MemoryDisk.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kDiskBytes = 8u << 20;

class DestinationRefusal : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        MemoryDisk content(kDiskBytes, 512);
        content.fillPattern(77);
        source_ = content.contents();
        writeFileBytes(dir_.file("source"), source_);
        writeFileBytes(dir_.file("target"), std::string(kDiskBytes, '\xEE'));
        sourceDevice_ = attach(dir_.file("source"), false);
    }

    std::unique_ptr<LoopDevice> attach(const std::string& file, bool readOnly) {
        std::string why;
        auto device = LoopDevice::attach(file, {false, 512, readOnly}, why);
        EXPECT_TRUE(device) << why;
        return device;
    }

    // Runs vesk-cli; its exit status, and what it printed in `printed`.
    int cli(std::vector<std::string> arguments, std::string& printed) {
        arguments.insert(arguments.begin(), VESK_CLI_PATH);
        const std::string output = dir_.file("output");
        int status = runProgram(arguments, output);
        printed = readWholeFile(output);
        return status;
    }

    void expectRefused(const std::vector<std::string>& arguments, const std::string& mention) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        std::string printed;
        EXPECT_EQ(cli(arguments, printed), 64) << printed;
        EXPECT_NE(printed.find(mention), std::string::npos) << printed;
    }

    // Declared in this order so that the loop devices go before their files.
    TempDir dir_;
    std::string source_;
    std::unique_ptr<LoopDevice> sourceDevice_;
};

TEST_F(DestinationRefusal, ReadOnlyDevice) {
    auto target = attach(dir_.file("target"), true);
    ASSERT_TRUE(target);
    writeFileBytes(dir_.file("disk.img"), std::string("\xF2\x2B\x00\x00", 4) + source_);
    expectRefused({"clone", sourceDevice_->path(), target->path(), "--yes"}, "read-only");
    expectRefused({"restore", dir_.file("disk.img"), target->path(), "--yes"}, "read-only");
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == std::string(kDiskBytes, '\xEE'));
}

TEST_F(DestinationRefusal, WithoutATerminalOrYes) {
    auto target = attach(dir_.file("target"), false);
    ASSERT_TRUE(target);
    // The question names the device so that a user can tell which one it is.
    expectRefused({"clone", sourceDevice_->path(), target->path()}, target->path() + " (");
    expectRefused({"clone", sourceDevice_->path(), target->path()}, "give --yes");
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == std::string(kDiskBytes, '\xEE'));

    std::string printed;
    EXPECT_EQ(cli({"clone", sourceDevice_->path(), target->path(), "--yes"}, printed), 0) << printed;
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == source_);
}

TEST_F(DestinationRefusal, DeviceAnotherProgramHolds) {
    auto target = attach(dir_.file("target"), false);
    ASSERT_TRUE(target);
    // Held for writing the way vesk-cli holds its own destination: exclusively.
    auto held = platform::openDiskPath(target->path(), platform::kGenericRead | platform::kGenericWrite);
    ASSERT_TRUE(held) << std::strerror(errno);
    expectRefused({"clone", sourceDevice_->path(), target->path(), "--yes"}, "busy");
    held.reset();
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == std::string(kDiskBytes, '\xEE'));
}

TEST_F(DestinationRefusal, MountedDevice) {
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.ext4 (e2fsprogs) is missing";
    auto target = attach(dir_.file("target"), false);
    ASSERT_TRUE(target);
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F " + target->path() + " >/dev/null 2>&1").c_str()), 0);
    const std::string mountPoint = dir_.file("mnt");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    if (::mount(target->path().c_str(), mountPoint.c_str(), "ext4", 0, nullptr) != 0)
        GTEST_SKIP() << "ext4 cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string target;
        ~Unmount() { ::umount2(target.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string before = readWholeFile(dir_.file("target"));

    expectRefused({"clone", sourceDevice_->path(), target->path(), "--yes"}, "mounted at " + mountPoint);
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == before);
}

// A loop device and its backing file are one storage, whichever names it.
TEST_F(DestinationRefusal, ALoopDeviceAndItsOwnFile) {
    expectRefused({"image", sourceDevice_->path(), dir_.file("source")}, "same");
    EXPECT_TRUE(readWholeFile(dir_.file("source")) == source_) << "the backing file was cut";

    writeFileBytes(dir_.file("disk.img"), std::string("\xF2\x2B\x00\x00", 4) + source_);
    auto overImage = attach(dir_.file("disk.img"), false);
    ASSERT_TRUE(overImage);
    expectRefused({"restore", dir_.file("disk.img"), overImage->path(), "--yes"}, "same");
    auto secondOverSource = attach(dir_.file("source"), false);
    ASSERT_TRUE(secondOverSource);
    expectRefused({"clone", sourceDevice_->path(), secondOverSource->path(), "--yes"}, "same");
    EXPECT_TRUE(readWholeFile(dir_.file("source")) == source_);
}

}  // namespace
}  // namespace vesk::test
