// vesk-cli --verify over real block devices. The destination is a loop device over faultyfs that
// silently keeps chosen sectors altered: every write succeeds and is flushed, so only reading the
// copy back from the device can tell. The verification must name exactly the units that hold an
// altered sector, pass on a good copy, and leave out units the source could not give.

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/devices/DeviceRun.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/MemoryDisk.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kTrack = 63;  // a loop device reports no track length: the program takes 63
constexpr std::uint64_t kSectors = 16384;  // 8 MiB: 260 units, then 4 tail sectors
constexpr std::uint64_t kDiskBytes = kSectors * kSectorBytes;
constexpr std::uint64_t kFirstTail = kSectors / kTrack * kTrack;

struct Printed {
    int status = -1;
    std::string text;
};

// The sectors of the rows that carry `rowText`, in order.
std::vector<std::string> rowSectors(const std::string& printed, const std::string& rowText) {
    std::vector<std::string> sectors;
    for (std::size_t at = printed.find(rowText); at != std::string::npos; at = printed.find(rowText, at + 1)) {
        if (at != 0 && printed[at - 1] != '\n') continue;
        const std::string line = printed.substr(at, printed.find('\n', at) - at);
        const std::string column = line.substr(33, 14);
        sectors.push_back(column.substr(column.find_first_not_of(' ')));
    }
    return sectors;
}

class VerifyOnDevice : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        if (!fuseAvailable(why)) GTEST_SKIP() << why;
        MemoryDisk content(kDiskBytes, kSectorBytes);
        content.fillPattern(11);
        source_ = content.contents();
        writeFileBytes(dir_.file("source"), source_);
        sourceDevice_ = LoopDevice::attach(dir_.file("source"), {true, kSectorBytes, true}, why);
        ASSERT_TRUE(sourceDevice_) << why;
    }

    // A destination device that keeps `altered` sectors with their first byte inverted.
    void makeDestination(const std::vector<std::uint64_t>& altered) {
        writeFileBytes(dir_.file("target"), std::string(kDiskBytes, '\xEE'));
        std::string why;
        FuseMount::Options options;
        options.sectorSize = kSectorBytes;
        options.alteredWhenWritten = altered;
        mount_ = FuseMount::mount(dir_.file("target"), options, why);
        ASSERT_TRUE(mount_) << why;
        target_ = LoopDevice::attach(mount_->file(), {true, kSectorBytes, false}, why);
        ASSERT_TRUE(target_) << why;
    }

    Printed cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VESK_CLI_PATH);
        const std::string output = dir_.file("output" + std::to_string(++runs_));
        Printed printed;
        printed.status = runProgram(arguments, output);
        printed.text = readWholeFile(output);
        return printed;
    }

    // Declared in this order so that the loop devices go before the mount and the files.
    TempDir dir_;
    std::string source_;
    std::unique_ptr<FuseMount> mount_;
    std::unique_ptr<LoopDevice> sourceDevice_;
    std::unique_ptr<LoopDevice> target_;
    int runs_ = 0;
};

// Altered sectors in a unit of the main pass, in the last unit and in the tail: each unit is one
// row at its first sector, whichever way the copy was made.
TEST_F(VerifyOnDevice, NamesEachUnitThatReadsBackDifferently) {
    const std::vector<std::uint64_t> altered{100, 101, 5000, kFirstTail - 1, kFirstTail + 2};
    const std::vector<std::string> expectedRows{"63", "4977", std::to_string(kFirstTail - kTrack),
                                                std::to_string(kFirstTail + 2)};
    ASSERT_NO_FATAL_FAILURE(makeDestination(altered));
    ASSERT_EQ(cli({"image", sourceDevice_->path(), dir_.file("raw.img")}).status, 0);
    ASSERT_EQ(cli({"image", sourceDevice_->path(), dir_.file("packed.img"), "--compress"}).status, 0);

    // Without a verification the fault goes unseen: every write succeeded.
    Printed unseen = cli({"clone", sourceDevice_->path(), target_->path(), "--yes"});
    EXPECT_EQ(unseen.status, 0) << unseen.text;
    ASSERT_NE(readWholeFile(dir_.file("target")), source_) << "faultyfs altered nothing";

    const std::vector<std::vector<std::string>> runs{
        {"clone", sourceDevice_->path(), target_->path(), "--yes", "--verify"},
        {"restore", dir_.file("raw.img"), target_->path(), "--yes", "--verify"},
        {"restore", dir_.file("packed.img"), target_->path(), "--yes", "--verify"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run[1]);
        Printed printed = cli(run);
        EXPECT_EQ(printed.status, 1) << printed.text;
        EXPECT_EQ(rowSectors(printed.text, "Differs when read back"), expectedRows) << printed.text;
        EXPECT_NE(printed.text.find("Not verified, differing units: 4"), std::string::npos) << printed.text;
        EXPECT_NE(printed.text.find("cannot be read: 4."), std::string::npos) << printed.text;
        EXPECT_EQ(printed.text.find("Completed"), std::string::npos) << "a copy that differs is not completed";
    }
}

TEST_F(VerifyOnDevice, AGoodCopyVerifies) {
    ASSERT_NO_FATAL_FAILURE(makeDestination({}));
    ASSERT_EQ(cli({"image", sourceDevice_->path(), dir_.file("packed.img"), "--compress", "--verify"}).status, 0);
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"clone", sourceDevice_->path(), target_->path(), "--yes", "--verify"},
          std::vector<std::string>{"restore", dir_.file("packed.img"), target_->path(), "--yes", "--verify"}}) {
        SCOPED_TRACE(run[0]);
        Printed printed = cli(run);
        EXPECT_EQ(printed.status, 0) << printed.text;
        EXPECT_NE(printed.text.find("Verified: the copy matches"), std::string::npos) << printed.text;
        EXPECT_NE(printed.text.find("read back and matches"), std::string::npos) << printed.text;
        EXPECT_TRUE(readWholeFile(dir_.file("target")) == source_);
    }
}

// A source with unreadable sectors: the units it could not give hold the destination's old bytes
// (a clone) or zeros (an image), and are not held against the copy.
TEST_F(VerifyOnDevice, LeavesOutWhatTheSourceCouldNotGive) {
    std::string why;
    auto faulty = FuseMount::mount(dir_.file("source"), {kSectorBytes, {700, kFirstTail + 1}, {}, {}}, why);
    ASSERT_TRUE(faulty) << why;
    auto faultySource = LoopDevice::attach(faulty->file(), {true, kSectorBytes, true}, why);
    ASSERT_TRUE(faultySource) << why;
    ASSERT_NO_FATAL_FAILURE(makeDestination({}));

    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"clone", faultySource->path(), target_->path(), "--yes", "--verify", "--hash"},
          std::vector<std::string>{"image", faultySource->path(), dir_.file("holes.img"), "--verify", "--hash"},
          std::vector<std::string>{"image", faultySource->path(), dir_.file("holes.img"), "--compress", "--verify",
                                   "--hash"}}) {
        SCOPED_TRACE(run[0] + (std::find(run.begin(), run.end(), "--compress") != run.end() ? " compressed" : ""));
        Printed printed = cli(run);
        EXPECT_EQ(printed.status, 1) << printed.text;  // not exact: two reads failed
        EXPECT_EQ(rowSectors(printed.text, "Unreadable sector").size(), 2u) << printed.text;
        EXPECT_NE(printed.text.find("Verified: the copy matches"), std::string::npos) << printed.text;
        EXPECT_EQ(printed.text.find("Differs when read back"), std::string::npos) << printed.text;
        // A clone or raw image copies the sectors around the holes after the rest, out of order:
        // no hash stands for the copy. A compressed image is made in order and hashed.
        const bool compressed = std::find(run.begin(), run.end(), "--compress") != run.end();
        EXPECT_EQ(printed.text.find("SHA-256") == std::string::npos, !compressed) << printed.text;
    }
    faultySource.reset();
}

}  // namespace
}  // namespace vesk::test
