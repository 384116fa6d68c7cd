// vesk-cli rescuing a dying disk: a loop device with direct I/O over faultyfs, whose unreadable
// sectors take long to fail, as a dying disk's do. faultyfs logs every read, so the tests count
// what the program asked of the disk: each unreadable sector read alone once (and once per
// retry), every good area copied before that, and a run stopped midway (a signal, or a kill that
// leaves only the journal) gone on with from its map without reading again what it copied. GNU
// ddrescue goes on from our map, and we from ddrescue's.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "tests/cli/CliProcess.h"
#include "tests/devices/DeviceRun.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/ByteCompare.h"
#include "tests/support/MapfileLines.h"
#include "tests/support/MemoryDisk.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kDiskBytes = 16u << 20;
constexpr unsigned kFailingReadMs = 50;

struct DiskRead {
    std::uint64_t offset, length;
    bool ok;
};

std::vector<DiskRead> readLog(const std::string& path) {
    std::vector<DiskRead> reads;
    std::istringstream in(readWholeFile(path));
    std::uint64_t offset = 0, length = 0;
    std::string status;
    while (in >> offset >> length >> status) reads.push_back({offset, length, status == "ok"});
    return reads;
}

// The sectors a map marks with `status`.
std::set<std::uint64_t> mapSectors(const std::string& map, char status, std::uint64_t sectorBytes) {
    std::set<std::uint64_t> sectors;
    for (const MapLine& line : mapRanges(map))
        if (line.status == status)
            for (std::uint64_t s = line.position / sectorBytes; s < (line.position + line.size) / sectorBytes; ++s)
                sectors.insert(s);
    return sectors;
}

bool ddrescueAvailable() { return runProgram({"ddrescue", "--version"}) == 0; }

// A dying disk of `sectorBytes` sectors: faultyfs over a patterned file, and a loop device with
// direct I/O over it.
class DyingDisk : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        if (!fuseAvailable(why)) GTEST_SKIP() << why;
    }

    void makeDisk(std::uint64_t sectorBytes, std::vector<std::uint64_t> bad) {
        sectorBytes_ = sectorBytes;
        bad_ = std::set<std::uint64_t>(bad.begin(), bad.end());
        content_ = diskContent(kDiskBytes, 17, true);
        writeFileBytes(dir_.file("source"), content_);
        FuseMount::Options options;
        options.sectorSize = sectorBytes;
        options.badSectors = std::move(bad);
        options.readLog = dir_.file("reads.log");
        options.failDelayMilliseconds = kFailingReadMs;
        std::string why;
        mount_ = FuseMount::mount(dir_.file("source"), options, why);
        ASSERT_TRUE(mount_) << why;
        loop_ = LoopDevice::attach(mount_->file(), {true, static_cast<std::uint32_t>(sectorBytes), true}, why);
        ASSERT_TRUE(loop_) << why;
        if (!loop_->directIo()) GTEST_SKIP() << "the kernel refuses direct I/O for a loop device over FUSE here";
        ASSERT_EQ(shapeOfDevice(loop_->path()).bytesPerSector, sectorBytes);
    }

    // The reads the disk served since the last call.
    std::vector<DiskRead> takeReads() {
        std::vector<DiskRead> reads = readLog(dir_.file("reads.log"));
        writeFileBytes(dir_.file("reads.log"), "");
        return reads;
    }

    // What a rescue gives: the source, with `unreadable` bytes on each unreadable sector.
    std::string expectedCopy(char unreadable) const {
        std::string expected = content_;
        for (std::uint64_t sector : bad_)
            std::memset(expected.data() + sector * sectorBytes_, unreadable, sectorBytes_);
        return expected;
    }

    std::uint64_t sectors() const { return kDiskBytes / sectorBytes_; }

    TempDir dir_;
    std::uint64_t sectorBytes_ = 512;
    std::set<std::uint64_t> bad_;
    std::string content_;
    std::unique_ptr<FuseMount> mount_;
    std::unique_ptr<LoopDevice> loop_;
};

struct DyingDiskCase {
    const char* name;
    std::uint64_t sectorBytes;
    int retries;
    std::vector<std::uint64_t> bad;
};

void PrintTo(const DyingDiskCase& c, std::ostream* out) { *out << c.name; }

// Scattered sectors, a band in the middle, the first and the last.
std::vector<std::uint64_t> spread(std::uint64_t sectors, std::uint64_t band) {
    std::vector<std::uint64_t> bad{0, sectors - 1};
    for (std::uint64_t k = 1; k <= 12; ++k) bad.push_back(k * sectors / 13 + k);
    for (std::uint64_t s = sectors / 2; s < sectors / 2 + band; ++s) bad.push_back(s);
    return bad;
}

class DyingDiskImage : public DyingDisk, public testing::WithParamInterface<DyingDiskCase> {};

TEST_P(DyingDiskImage, EveryReadableSectorIsCopiedAndEachBadOneReadAloneOncePerTry) {
    const DyingDiskCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeDisk(c.sectorBytes, c.bad));
    if (IsSkipped()) return;
    const std::string image = dir_.file("disk.img"), map = dir_.file("disk.map");
    takeReads();
    ProcessResult result = runCli({"image", loop_->path(), image, "--map", map, "--retries", std::to_string(c.retries)},
                                  dir_.path());
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    const std::vector<DiskRead> reads = takeReads();

    EXPECT_EQ(firstDifference(readWholeFile(image).substr(4), expectedCopy(0), sectorBytes_), "");
    const std::string mapText = readWholeFile(map);
    EXPECT_EQ(mapSectors(mapText, '-', sectorBytes_), bad_) << mapText;
    EXPECT_EQ(mapSectors(mapText, '+', sectorBytes_).size(), sectors() - bad_.size()) << mapText;
    EXPECT_EQ(readWholeFile(image + ".map"), mapText) << "the map beside the image is the same map";

    // Each bad sector is read alone once, and once more per retry.
    for (std::uint64_t sector : bad_) {
        const auto alone = std::count_if(reads.begin(), reads.end(), [&](const DiskRead& read) {
            return read.offset == sector * sectorBytes_ && read.length == sectorBytes_;
        });
        EXPECT_EQ(alone, 1 + c.retries) << "sector " << sector;
    }
    // Every good unit was copied before any sector of a failed unit was read alone.
    const std::uint64_t unitBytes = 63 * sectorBytes_;
    const std::uint64_t mainPassEnd = kDiskBytes / unitBytes * unitBytes;
    std::size_t firstAlone = reads.size(), lastGoodUnit = 0, largeFailures = 0, failures = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (!reads[i].ok) ++failures;
        if (!reads[i].ok && reads[i].length > sectorBytes_) ++largeFailures;
        if (reads[i].ok && reads[i].length >= unitBytes) lastGoodUnit = i;
        if (reads[i].offset < mainPassEnd && reads[i].length == sectorBytes_) firstAlone = std::min(firstAlone, i);
    }
    ASSERT_LT(firstAlone, reads.size()) << "no sector was read alone";
    EXPECT_LT(lastGoodUnit, firstAlone);
    // A bad cluster costs at most one failed large read and one failed unit read.
    std::set<std::uint64_t> badUnits;
    for (std::uint64_t sector : bad_) badUnits.insert(sector * sectorBytes_ / unitBytes);
    EXPECT_LE(largeFailures, 2 * badUnits.size()) << failures << " failing reads in all";
    std::cout << "failing reads: " << failures << " (" << largeFailures << " of more than one sector) for "
              << bad_.size() << " unreadable sectors\n";
}

INSTANTIATE_TEST_SUITE_P(
    Disks, DyingDiskImage,
    testing::Values(DyingDiskCase{"Sectors512", 512, 0, spread(32768, 160)},
                    DyingDiskCase{"Sectors512WithRetries", 512, 2, spread(32768, 3)},
                    DyingDiskCase{"Sectors4096", 4096, 0, spread(4096, 20)}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw image stopped by a signal midway is kept with its map; the same command goes on from it,
// reads nothing the first run copied, and gives the bytes of a run never stopped. ddrescue goes
// on from the same map and image just as well.
TEST_F(DyingDisk, AStoppedImageGoesOnFromItsMapAndDdrescueFromOurs) {
    ASSERT_NO_FATAL_FAILURE(makeDisk(512, spread(32768, 60)));
    const std::string image = dir_.file("disk.img"), map = dir_.file("disk.map");
    takeReads();
    RunningProgram running =
        startProgram(VESK_CLI_PATH, {"image", loop_->path(), image, "--map", map}, dir_.file(""));
    // Stopped once the first pass has met the band in the middle (each failing read takes 50 ms).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto reads = readLog(dir_.file("reads.log"));
        if (std::any_of(reads.begin(), reads.end(), [](const DiskRead& r) { return !r.ok && r.offset > kDiskBytes / 2; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    running.signal(SIGINT);
    ProcessResult stopped = running.wait();
    ASSERT_EQ(stopped.exitStatus, 130) << stopped.out << stopped.err;
    EXPECT_NE(stopped.err.find("is kept"), std::string::npos) << stopped.err;
    ASSERT_TRUE(std::filesystem::exists(image));
    const std::string stoppedMap = readWholeFile(map);
    const std::set<std::uint64_t> copied = mapSectors(stoppedMap, '+', 512);
    ASSERT_GT(copied.size(), 0u) << stoppedMap;
    ASSERT_LT(copied.size(), sectors() - bad_.size()) << "the run was not stopped midway";
    EXPECT_EQ(readWholeFile(image + ".map"), stoppedMap);
    // What the map calls copied is in the image.
    const std::string kept = readWholeFile(image);
    for (std::uint64_t sector : copied)
        ASSERT_EQ(kept.compare(4 + sector * 512, 512, content_, sector * 512, 512), 0) << "sector " << sector;
    std::filesystem::copy_file(image, dir_.file("for-ddrescue.img"));
    std::filesystem::copy_file(map, dir_.file("for-ddrescue.map"));
    takeReads();

    ProcessResult resumed = runCli({"image", loop_->path(), image, "--map", map}, dir_.path());
    EXPECT_EQ(resumed.exitStatus, 1) << resumed.out << resumed.err;
    for (const DiskRead& read : takeReads())
        for (std::uint64_t s = read.offset / 512; s < (read.offset + read.length) / 512; ++s)
            ASSERT_EQ(copied.count(s), 0u) << "sector " << s << " was copied and read again";
    EXPECT_EQ(firstDifference(readWholeFile(image).substr(4), expectedCopy(0), 512), "");
    EXPECT_EQ(mapSectors(readWholeFile(map), '-', 512), bad_);

    if (!ddrescueAvailable()) GTEST_SKIP() << "GNU ddrescue is not installed (scripts/install-deps --test)";
    // Our image's data start after its 4-byte header: ddrescue's output position.
    const int status = runProgram({"ddrescue", "-d", "-q", "-o", "4", loop_->path(), dir_.file("for-ddrescue.img"),
                                   dir_.file("for-ddrescue.map")},
                                  dir_.file("ddrescue.out"));
    EXPECT_EQ(status, 0) << readWholeFile(dir_.file("ddrescue.out"));
    // ddrescue writes nothing for an unreadable last sector; a raw image reads zeros past its end.
    std::string theirs = readWholeFile(dir_.file("for-ddrescue.img")).substr(4);
    theirs.resize(kDiskBytes, '\0');
    EXPECT_EQ(firstDifference(theirs, expectedCopy(0), 512), "");
    EXPECT_EQ(mapSectors(readWholeFile(dir_.file("for-ddrescue.map")), '-', 512), bad_);
}

// A clone killed outright leaves only the journal, saved every few seconds; the same command goes
// on from it. Then ddrescue's map of a partial rescue is gone on from as well.
TEST_F(DyingDisk, AKilledCloneGoesOnFromItsJournalAndFromDdrescuesMap) {
    ASSERT_NO_FATAL_FAILURE(makeDisk(512, spread(32768, 60)));
    writeFileBytes(dir_.file("clone"), std::string(kDiskBytes, '\xEE'));
    std::string why;
    auto target = LoopDevice::attach(dir_.file("clone"), {true, 512, false}, why);
    ASSERT_TRUE(target) << why;
    const std::string map = dir_.file("clone.map");
    RunningProgram running =
        startProgram(VESK_CLI_PATH, {"clone", loop_->path(), target->path(), "--map", map, "--yes"}, dir_.file(""));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(map) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    running.signal(SIGKILL);
    running.wait();
    ASSERT_TRUE(std::filesystem::exists(map)) << "no journal was saved within a minute";
    const std::set<std::uint64_t> copied = mapSectors(readWholeFile(map), '+', 512);
    takeReads();

    ProcessResult resumed = runCli({"clone", loop_->path(), target->path(), "--map", map, "--yes"}, dir_.path());
    EXPECT_EQ(resumed.exitStatus, 1) << resumed.out << resumed.err;
    for (const DiskRead& read : takeReads())
        for (std::uint64_t s = read.offset / 512; s < (read.offset + read.length) / 512; ++s)
            ASSERT_EQ(copied.count(s), 0u) << "sector " << s << " was copied and read again";
    target.reset();
    EXPECT_EQ(firstDifference(readWholeFile(dir_.file("clone")), expectedCopy('0'), 512), "");

    // ddrescue copies the first half; our clone goes on from its map.
    if (!ddrescueAvailable()) GTEST_SKIP() << "GNU ddrescue is not installed (scripts/install-deps --test)";
    writeFileBytes(dir_.file("clone"), std::string(kDiskBytes, '\xEE'));
    target = LoopDevice::attach(dir_.file("clone"), {true, 512, false}, why);
    ASSERT_TRUE(target) << why;
    const std::string theirs = dir_.file("ddrescue.map");
    ASSERT_EQ(runProgram({"ddrescue", "-d", "-q", "-f", "-s", std::to_string(kDiskBytes / 2), loop_->path(),
                          target->path(), theirs},
                         dir_.file("ddrescue.out")),
              0)
        << readWholeFile(dir_.file("ddrescue.out"));
    const std::set<std::uint64_t> theyCopied = mapSectors(readWholeFile(theirs), '+', 512);
    ASSERT_FALSE(theyCopied.empty());
    takeReads();
    resumed = runCli({"clone", loop_->path(), target->path(), "--map", theirs, "--yes"}, dir_.path());
    EXPECT_EQ(resumed.exitStatus, 1) << resumed.out << resumed.err;
    for (const DiskRead& read : takeReads())
        for (std::uint64_t s = read.offset / 512; s < (read.offset + read.length) / 512; ++s)
            ASSERT_EQ(theyCopied.count(s), 0u) << "sector " << s << " was copied by ddrescue and read again";
    target.reset();
    // ddrescue leaves its unreadable sectors as they were; ours get the fill.
    std::string expected = expectedCopy('0');
    EXPECT_EQ(firstDifference(readWholeFile(dir_.file("clone")), expected, 512), "");
}

// A map that is not of this run, or not a map at all, is refused before anything is written.
TEST_F(DyingDisk, AMapOfAnotherRunOrNoMapIsRefused) {
    ASSERT_NO_FATAL_FAILURE(makeDisk(512, {100}));
    const std::string image = dir_.file("disk.img");
    struct Case {
        const char* name;
        std::string map;
        std::string says;
    } cases[] = {
        {"NoMap", "hello\n", "cannot be gone on from"},
        {"PastTheSource", "0 +\n0x0 0x10000000 +\n", "past the end of the source"},
        {"AnotherSource", "# Source: /dev/sdz\n# Destination: " + image + "\n0 +\n0x0 0x200 +\n", "not of this one"},
        {"NoImage", "0 +\n0x0 0x200 +\n", "no raw image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(dir_.file("given.map"), c.map);
        ProcessResult result = runCli({"image", loop_->path(), image, "--map", dir_.file("given.map")}, dir_.path());
        EXPECT_EQ(result.exitStatus, 64) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(readWholeFile(dir_.file("given.map")), c.map) << "the map was changed";
        EXPECT_FALSE(std::filesystem::exists(image));
    }
}

}  // namespace
}  // namespace vesk::test
