// vesk-cli stopped by a signal in the middle of a clone from a slow disk (faultyfs delaying every
// read): the map it writes must say copied exactly what is on the destination, and not tried all
// the rest of the source, from where the copy stopped.

#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/CliProcess.h"
#include "tests/devices/FuseMount.h"
#include "tests/support/MapfileLines.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kDiskBytes = 64u << 20;

TEST(StoppedRun, TheMapOfAnInterruptedCloneStartsNotTriedWhereTheCopyStopped) {
    std::string why;
    if (!fuseAvailable(why)) GTEST_SKIP() << why;
    TempDir dir;
    MemoryDisk content(kDiskBytes, kSectorBytes);
    content.fillPattern(31);
    const std::string source = content.contents();
    writeFileBytes(dir.file("source"), source);
    FuseMount::Options slow;
    slow.readDelayMilliseconds = 100;
    auto mount = FuseMount::mount(dir.file("source"), slow, why);
    ASSERT_TRUE(mount) << why;
    const std::string untouched(kDiskBytes, '\xEE');
    writeFileBytes(dir.file("destination"), untouched);

    RunningProgram running = startProgram(
        VESK_CLI_PATH, {"clone", mount->file(), dir.file("destination"), "--map", dir.file("run.map")}, dir.path());
    // Once the first sectors are on the destination the copy is under way; the slow source keeps
    // it from ending before the signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto firstSector = [&] {
        std::ifstream in(dir.file("destination"), std::ios::binary);
        std::string bytes(kSectorBytes, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    };
    while (firstSector().compare(0, kSectorBytes, source, 0, kSectorBytes) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    running.signal(SIGINT);
    ProcessResult result = running.wait();
    ASSERT_EQ(result.exitStatus, 130) << result.out << result.err;

    const std::string map = readFileBytes(dir.file("run.map"));
    std::uint64_t current = 0;
    const std::vector<MapLine> ranges = mapRanges(map, &current);
    ASSERT_EQ(ranges.size(), 2u) << map;
    const std::uint64_t stoppedAt = ranges[1].position;
    EXPECT_EQ(ranges[0].position, 0u);
    EXPECT_EQ(ranges[0].size, stoppedAt);
    EXPECT_EQ(ranges[0].status, '+');
    EXPECT_EQ(ranges[1].size, kDiskBytes - stoppedAt) << "the map covers the whole source";
    EXPECT_EQ(ranges[1].status, '?');
    EXPECT_EQ(current, stoppedAt) << map;
    ASSERT_GT(stoppedAt, 0u);
    ASSERT_LT(stoppedAt, kDiskBytes) << "the copy was not stopped midway";
    EXPECT_EQ(stoppedAt % kSectorBytes, 0u);

    const std::string copy = readFileBytes(dir.file("destination"));
    ASSERT_EQ(copy.size(), kDiskBytes);
    EXPECT_TRUE(copy.compare(0, stoppedAt, source, 0, stoppedAt) == 0) << "a range the map calls copied is not";
    EXPECT_TRUE(copy.compare(stoppedAt, kDiskBytes - stoppedAt, untouched, 0, kDiskBytes - stoppedAt) == 0)
        << "the destination was written past the range the map calls copied";
}

}  // namespace
}  // namespace vesk::test
