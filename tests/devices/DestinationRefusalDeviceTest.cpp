// vesk-cli never writes onto a block device the user did not mean, or one the system uses: a
// read-only device, a mounted one (also with --force), one another program holds, one that is the
// image's own file or holds the image, and none at all without a yes; and it never writes an image
// onto the disk it copies. Each is refused with exit 64 before anything is opened for writing, and
// the device keeps its bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>

#include "platform/RawDisk.h"
#include "tests/cli/CliProcess.h"
#include "tests/devices/DeviceRun.h"
#include "tests/devices/Ext4Mount.h"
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

TEST_F(DestinationRefusal, MountedDeviceAlsoWithForce) {
    auto target = attach(dir_.file("target"), false);
    ASSERT_TRUE(target);
    std::string why;
    auto mount = Ext4Mount::make(target->path(), dir_.file("mnt"), why);
    if (!mount) GTEST_SKIP() << why;
    writeFileBytes(dir_.file("disk.img"), std::string("\xF2\x2B\x00\x00", 4) + source_);
    const std::string before = readWholeFile(dir_.file("target"));
    const std::string mounted = "mounted at " + mount->folder();

    expectRefused({"clone", sourceDevice_->path(), target->path(), "--yes"}, mounted);
    expectRefused({"clone", sourceDevice_->path(), target->path(), "--yes"}, "--force");
    // Past the warning, the check at the open still finds it mounted.
    expectRefused({"clone", sourceDevice_->path(), target->path(), "--yes", "--force"}, mounted);
    expectRefused({"clone", sourceDevice_->path(), target->path(), "--yes", "--force"}, "nothing was written");
    expectRefused({"restore", dir_.file("disk.img"), target->path(), "--yes", "--force"}, mounted);
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == before);

    // Once it is unmounted, --force is not needed.
    ASSERT_TRUE(mount->unmount());
    std::string printed;
    EXPECT_EQ(cli({"clone", sourceDevice_->path(), target->path(), "--yes"}, printed), 0) << printed;
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == source_);
}

// The image's path is followed to the disks that hold it: the file system's device, and through a
// loop device to the disk its backing file lies on.
TEST_F(DestinationRefusal, AnImageOnTheDiskItCopiesOrOverwrites) {
    writeFileBytes(dir_.file("outer"), std::string(kDiskBytes, '\0'));
    auto outer = attach(dir_.file("outer"), false);
    ASSERT_TRUE(outer);
    std::string why;
    auto outerMount = Ext4Mount::make(outer->path(), dir_.file("outer-mnt"), why);
    if (!outerMount) GTEST_SKIP() << why;
    const std::string inOuter = outerMount->folder() + "/disk.img";
    expectRefused({"image", outer->path(), inOuter}, "would be written onto the source " + outer->path());
    EXPECT_FALSE(std::filesystem::exists(inOuter));
    // An image folder that does not exist yet counts by the folder that does.
    expectRefused({"image", outer->path(), outerMount->folder() + "/not/yet/disk.img"}, "onto the source");

    // A restore onto the disk that holds the image: refused for that, before its being mounted.
    writeFileBytes(inOuter, std::string("\xF2\x2B\x00\x00", 4) + std::string(4096, 'i'));
    expectRefused({"restore", inOuter, outer->path(), "--yes", "--force"}, "lies on the destination " + outer->path());

    // A second file system in a file on the first: its images lie on the first disk too.
    writeFileBytes(outerMount->folder() + "/inner", std::string(4u << 20, '\0'));
    std::string innerWhy;
    auto inner = LoopDevice::attach(outerMount->folder() + "/inner", {}, innerWhy);
    ASSERT_TRUE(inner) << innerWhy;
    auto innerMount = Ext4Mount::make(inner->path(), dir_.file("inner-mnt"), why);
    ASSERT_TRUE(innerMount) << why;
    expectRefused({"image", outer->path(), innerMount->folder() + "/disk.img"}, "onto the source");
    EXPECT_FALSE(std::filesystem::exists(innerMount->folder() + "/disk.img"));

    // An image of another disk is made there.
    writeFileBytes(dir_.file("small"), std::string(1u << 20, 's'));
    std::string printed;
    EXPECT_EQ(cli({"image", dir_.file("small"), innerMount->folder() + "/disk.img"}, printed), 0) << printed;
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

// A disk swapped while vesk-cli waits for its "yes" on a terminal: the loop device it planned on is
// set up again over another file of the same size. The disk opened is not the one planned, so it
// is refused and the other file keeps its bytes.
TEST_F(DestinationRefusal, ADiskSwappedDuringTheQuestionIsNotWritten) {
    writeFileBytes(dir_.file("swap"), std::string(kDiskBytes, 's'));
    writeFileBytes(dir_.file("victim"), std::string(kDiskBytes, 'v'));
    // The script owns its loop device from set-up to detach, whatever happens to the run.
    const std::string script = R"(
import os, pty, select, subprocess, sys, time
cli, source, swap, victim = sys.argv[1:5]
loop = subprocess.check_output(['losetup', '-f', '--show', swap]).decode().strip()
status = 99
try:
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(cli, [cli, 'clone', source, loop])
    out = b''
    deadline = time.time() + 30
    while b'Type yes' not in out and time.time() < deadline:
        if select.select([fd], [], [], 1)[0]:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
    subprocess.check_call(['losetup', '-d', loop])
    for attempt in range(50):
        if subprocess.call(['losetup', loop, victim], stderr=subprocess.DEVNULL) == 0:
            break
        time.sleep(0.1)
    os.write(fd, b'yes\n')
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        out += data
    status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    sys.stdout.write(out.decode(errors='replace'))
finally:
    subprocess.call(['losetup', '-d', loop], stderr=subprocess.DEVNULL)
sys.exit(status)
)";
    const ProcessResult run = runProgram(
        "python3", {"-c", script, VESK_CLI_PATH, sourceDevice_->path(), dir_.file("swap"), dir_.file("victim")},
        dir_.path());
    EXPECT_EQ(run.exitStatus, 64) << run.out << run.err;
    EXPECT_NE(run.out.find("no longer the disk that was chosen"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(readWholeFile(dir_.file("victim")) == std::string(kDiskBytes, 'v'));
    EXPECT_TRUE(readWholeFile(dir_.file("swap")) == std::string(kDiskBytes, 's'));
}

}  // namespace
}  // namespace vesk::test
