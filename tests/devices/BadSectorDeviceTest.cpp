// Clone and image from a block device with real unreadable sectors: a loop device doing direct
// I/O over faultyfs, whose file fails every read that touches a chosen sector. The kernel, not a
// double, now decides how reads are split and what fails; the rows, the fills and every byte
// written must still be exactly those of the same run from an in-memory disk with the same
// unreadable sectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <tuple>
#include <unistd.h>

#include "platform/AlignedBuffer.h"
#include "platform/FileHandle.h"
#include "platform/RawDisk.h"
#include "tests/devices/DeviceRun.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/ByteCompare.h"
#include "tests/support/MemoryDisk.h"

namespace vesk::test {
namespace {

using engine::OperationKind;
using engine::RunOutcome;

// 16 MiB: 520 units of 63 sectors, then 8 tail sectors; the engine reads 130 units per batch.
constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kTrack = 63;
constexpr std::uint64_t kSectors = 32768;
constexpr std::uint64_t kDiskBytes = kSectors * kSectorBytes;
constexpr std::uint64_t kFirstTail = kSectors / kTrack * kTrack;
constexpr char kUntouched = '\xEE';



std::vector<std::uint64_t> failedReadSectors(const std::vector<RecordedRow>& rows) {
    std::vector<std::uint64_t> sectors;
    for (const RecordedRow& row : rows)
        if (row.key == "IDS_FAIL_TO_READ") sectors.push_back(std::stoull(row.sector));
    return sectors;
}

// One O_DIRECT read of the device, as a program other than ours would make it.
int readDirect(int fd, std::uint64_t sector, std::uint64_t sectors, std::string* bytes = nullptr) {
    platform::AlignedBuffer buffer(sectors * kSectorBytes);
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(sector * kSectorBytes));
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) != buffer.size()) return -1;
    if (bytes != nullptr) bytes->assign(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    return 0;
}

// A loop device with direct I/O over faultyfs, serving a patterned disk with `bad` unreadable,
// and the same disk in memory.
class FaultyDevice : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        if (!fuseAvailable(why)) GTEST_SKIP() << why;
    }

    void makeDevice(const std::vector<std::uint64_t>& bad) {
        bad_ = bad;
        content_ = std::make_unique<MemoryDisk>(kDiskBytes, kSectorBytes);
        content_->fillPattern(5);
        writeFileBytes(dir_.file("source"), content_->contents());
        std::string why;
        mount_ = FuseMount::mount(dir_.file("source"), {kSectorBytes, bad, {}, {}}, why);
        ASSERT_TRUE(mount_) << why;
        loop_ = LoopDevice::attach(mount_->file(), {true, kSectorBytes, true}, why);
        ASSERT_TRUE(loop_) << why;
        if (!loop_->directIo())
            std::cout << "note: " << loop_->path() << " over FUSE does buffered I/O; direct I/O was refused\n";
        ASSERT_NO_FATAL_FAILURE(checkSectorsAroundEachBadOne());
    }

    // The runs are only comparable when the device fails exactly the chosen sectors.
    void checkSectorsAroundEachBadOne() {
        platform::FileHandle device = platform::FileHandle::open(loop_->path(), O_RDONLY | O_DIRECT);
        ASSERT_TRUE(device.valid()) << loop_->path() << ": " << std::strerror(errno);
        for (std::uint64_t sector : bad_) {
            const std::uint64_t last = std::min(sector + 1, kSectors - 1);
            for (std::uint64_t probe = sector == 0 ? 0 : sector - 1; probe <= last; ++probe) {
                bool unreadable = std::find(bad_.begin(), bad_.end(), probe) != bad_.end();
                ASSERT_EQ(readDirect(device.fd(), probe, 1), unreadable ? EIO : 0) << "sector " << probe;
            }
        }
    }

    // The double: the same bytes, the same unreadable sectors.
    std::unique_ptr<MemoryDisk> sourceDouble() const {
        auto disk = std::make_unique<MemoryDisk>(kDiskBytes, kSectorBytes);
        disk->bytes() = content_->bytes();
        for (std::uint64_t sector : bad_) disk->addUnreadable(sector);
        return disk;
    }

    std::unique_ptr<platform::IoHandle> openDevice() const {
        auto handle = platform::openDiskPath(loop_->path(), platform::kGenericRead);
        EXPECT_TRUE(handle) << loop_->path() << ": " << std::strerror(errno);
        return handle;
    }

    // Declared in this order so that the loop devices go before the mount they read from.
    TempDir dir_;
    std::vector<std::uint64_t> bad_;
    std::unique_ptr<MemoryDisk> content_;
    std::unique_ptr<FuseMount> mount_;
    std::unique_ptr<LoopDevice> loop_;
    std::unique_ptr<LoopDevice> destination_;
};

TEST_F(FaultyDevice, FailsExactlyTheReadsThatTouchAChosenSector) {
    const std::vector<std::uint64_t> bad{0, 700, 701, 9000, kSectors - 1};
    ASSERT_NO_FATAL_FAILURE(makeDevice(bad));
    if (!loop_->directIo()) GTEST_SKIP() << "the kernel refuses direct I/O for a loop device over FUSE here";
    EXPECT_EQ(shapeOfDevice(loop_->path()).totalSectors, kSectors);

    platform::FileHandle device = platform::FileHandle::open(loop_->path(), O_RDONLY | O_DIRECT);
    ASSERT_TRUE(device.valid());
    const std::string content = content_->contents();
    // Single sectors over a stretch around two bad neighbours: only they fail, the rest are data.
    for (std::uint64_t sector = 680; sector < 720; ++sector) {
        std::string bytes;
        bool unreadable = sector == 700 || sector == 701;
        ASSERT_EQ(readDirect(device.fd(), sector, 1, &bytes), unreadable ? EIO : 0) << "sector " << sector;
        if (!unreadable) {
            EXPECT_EQ(bytes, content.substr(sector * kSectorBytes, kSectorBytes)) << "sector " << sector;
        }
    }
    // Whole units and 4 MiB batches: those that touch a bad sector fail as a whole, the ones that
    // end just before or start just after it read.
    struct Case {
        std::uint64_t sector, sectors;
        int result;
    } cases[] = {
        {637, 63, 0},       {638, 63, EIO},  {702, 63, 0},    {9000 - 63, 63, 0},     {9001, 63, 0},
        {8192, 8192, EIO},  {1, 8190, EIO},  {702, 8192, 0},  {kSectors - 8192, 8192, EIO},
        {kSectors - 2, 1, 0}, {kSectors - 8, 7, 0}, {kSectors - 8, 8, EIO},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(readDirect(device.fd(), c.sector, c.sectors, &bytes), c.result) << c.sector << "+" << c.sectors;
        if (c.result == 0) {
            EXPECT_TRUE(bytes == content.substr(c.sector * kSectorBytes, c.sectors * kSectorBytes)) << c.sector;
        }
    }
    // And through the engine's own handle.
    auto handle = openDevice();
    ASSERT_TRUE(handle);
    std::vector<std::byte> unit(kTrack * kSectorBytes);
    EXPECT_EQ(handle->readAt(11 * kTrack * kSectorBytes, unit).error, EIO);
    EXPECT_EQ(handle->readAt(12 * kTrack * kSectorBytes, unit).error, 0);
}

enum class Operation { Clone, RawImage, CompressedImage };

struct Scenario {
    const char* name;
    int retries;
    int skip;
    std::vector<std::uint64_t> bad;
};

// Units are 63 sectors; unit u starts at sector 63u. The tail is sectors 32760-32767.
const Scenario kScenarios[] = {
    {"SkipZero", 2, 0,
     // the first sector; one in the middle of a long good run; the last sector of a unit and the
     // first of the next; the last sector of the main pass; one in the tail
     {0, 200 * kTrack + 31, 300 * kTrack + 62, 301 * kTrack, 519 * kTrack + 62, kFirstTail + 3}},
    {"SkipTwo", 1, 2,
     // the last unit of a batch (the skip runs into the next batch); a unit whose skip ends just
     // before another bad unit; the last unit (the skip is cut at the end of the pass); the first
     // and the last tail sector
     {129 * kTrack + 5, 300 * kTrack + 40, 302 * kTrack, 519 * kTrack, kFirstTail, kSectors - 1}},
    {"SkipOneNoRetries", 0, 1,
     // alone in the middle of a 4 MiB batch, and in the middle of the tail
     {400 * kTrack + 50, kFirstTail + 2}},
};

// Cases of a rescue only (clone, raw image).
const Scenario kRescueScenarios[] = {
    {"Band", 0, 3,
     // a band across four units and a batch's end, and the last sector
     {}},
};

// The first sector of each run of adjacent sectors.
std::vector<std::uint64_t> runStarts(const std::vector<std::uint64_t>& sorted) {
    std::vector<std::uint64_t> starts;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i - 1] + 1 != sorted[i]) starts.push_back(sorted[i]);
    return starts;
}

// The same, where a compressed image salvages unit by unit: a run also ends with its unit (a
// tail sector is a unit of its own).
std::vector<std::uint64_t> runStartsByUnit(const std::vector<std::uint64_t>& sorted) {
    auto unitOf = [](std::uint64_t sector) { return sector >= kFirstTail ? sector : sector / kTrack * kTrack; };
    std::vector<std::uint64_t> starts;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i - 1] + 1 != sorted[i] || unitOf(sorted[i - 1]) != unitOf(sorted[i]))
            starts.push_back(sorted[i]);
    return starts;
}

std::vector<std::uint64_t> sectorsOf(const Scenario& scenario) {
    if (std::string(scenario.name) != "Band") return scenario.bad;
    std::vector<std::uint64_t> bad;
    for (std::uint64_t s = 130 * kTrack - 100; s < 130 * kTrack + 150; ++s) bad.push_back(s);
    bad.push_back(kSectors - 1);
    return bad;
}

const char* operationName(Operation operation) {
    switch (operation) {
        case Operation::Clone: return "Clone";
        case Operation::RawImage: return "RawImage";
        case Operation::CompressedImage: return "CompressedImage";
    }
    return "";
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }
void PrintTo(Operation operation, std::ostream* out) { *out << operationName(operation); }

class FaultyDeviceTransfer : public FaultyDevice,
                             public testing::WithParamInterface<std::tuple<Scenario, Operation>> {};

TEST_P(FaultyDeviceTransfer, RowsFillsAndBytesAreThoseOfTheInMemoryRun) {
    const auto& [scenario, operation] = GetParam();
    const std::vector<std::uint64_t> bad = sectorsOf(scenario);
    const bool compressed = operation == Operation::CompressedImage;
    ASSERT_NO_FATAL_FAILURE(makeDevice(bad));
    const DiskShape shape = shapeOfDevice(loop_->path());
    ASSERT_EQ(shape.bytesPerSector, kSectorBytes);
    ASSERT_EQ(shape.sectorsPerTrack, kTrack);
    ASSERT_EQ(shape.totalSectors, kSectors);
    const TransferSettings settings{scenario.retries, scenario.skip};
    auto memorySource = sourceDouble();

    RunRecord device, memory;
    std::string deviceBytes, memoryBytes;
    if (operation == Operation::Clone) {
        writeFileBytes(dir_.file("destination"), std::string(kDiskBytes, kUntouched));
        std::string why;
        destination_ = LoopDevice::attach(dir_.file("destination"), {true, kSectorBytes, false}, why);
        ASSERT_TRUE(destination_) << why;
        auto destinationHandle = platform::openDiskPath(destination_->path(), platform::kGenericWrite);
        ASSERT_TRUE(destinationHandle);
        device = runTransfer(OperationKind::Clone, false, shape, openDevice(), std::move(destinationHandle), settings);
        MemoryDisk memoryDestination(kDiskBytes, kSectorBytes);
        memoryDestination.fillBytes(std::byte{static_cast<unsigned char>(kUntouched)});
        memory = runTransfer(OperationKind::Clone, false, shape, memorySource->handle(), memoryDestination.handle(), settings);
        destination_.reset();
        deviceBytes = readWholeFile(dir_.file("destination"));
        memoryBytes = memoryDestination.contents();

        // What the scenario is about, on the real device: every sector but the bad ones is the
        // source's, and only the bad ones hold the fill.
        std::string expected = content_->contents();
        for (std::uint64_t sector : bad) std::memset(expected.data() + sector * kSectorBytes, '0', kSectorBytes);
        EXPECT_EQ(firstDifference(deviceBytes, expected, kSectorBytes), "");
    } else {
        auto deviceImage = platform::createImageFile(dir_.file("device.img"));
        auto memoryImage = platform::createImageFile(dir_.file("memory.img"));
        ASSERT_TRUE(deviceImage && memoryImage);
        device = runTransfer(OperationKind::Image, compressed, shape, openDevice(), std::move(deviceImage), settings);
        memory = runTransfer(OperationKind::Image, compressed, shape, memorySource->handle(), std::move(memoryImage), settings);
        deviceBytes = readWholeFile(dir_.file("device.img"));
        memoryBytes = readWholeFile(dir_.file("memory.img"));
        if (!compressed) {
            std::string expected = content_->contents();
            for (std::uint64_t sector : bad) std::memset(expected.data() + sector * kSectorBytes, 0, kSectorBytes);
            EXPECT_EQ(firstDifference(deviceBytes.substr(4), expected, kSectorBytes), "");
        }
    }

    EXPECT_EQ(device.outcome, RunOutcome::Completed);
    EXPECT_EQ(memory.outcome, RunOutcome::Completed);
    EXPECT_EQ(device.rows, memory.rows);
    EXPECT_EQ(device.messages, memory.messages);
    EXPECT_EQ(firstDifference(deviceBytes, memoryBytes, kSectorBytes), "");
    // Each run of unreadable sectors is named (none of these lies in a unit a compressed image's
    // skip fills unread).
    EXPECT_EQ(failedReadSectors(device.rows), compressed ? runStartsByUnit(bad) : runStarts(bad));

    // The double saw a batch fail and fell back to single units, as the device run had to.
    const auto reads = memorySource->reads();
    EXPECT_TRUE(std::any_of(reads.begin(), reads.end(),
                            [&](const Transfer& t) { return !t.ok && t.length > shape.unitBytes(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultyDeviceTransfer,
    testing::Combine(testing::ValuesIn(kScenarios),
                     testing::Values(Operation::Clone, Operation::RawImage, Operation::CompressedImage)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + operationName(std::get<1>(info.param));
    });

INSTANTIATE_TEST_SUITE_P(
    RescueScenarios, FaultyDeviceTransfer,
    testing::Combine(testing::ValuesIn(kRescueScenarios), testing::Values(Operation::Clone, Operation::RawImage)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + operationName(std::get<1>(info.param));
    });

// The program end to end over the faulty device: a run that is not an exact copy exits with 1
// and says why: a failure row, with the system's reason, for each unreadable unit, or the
// stretch of sectors written with the fill pattern.
TEST_F(FaultyDevice, CliSaysWhyACopyIsNotExactAndExitsWithOne) {
    const std::vector<std::uint64_t> bad{40 * kTrack + 3, kFirstTail + 1};
    ASSERT_NO_FATAL_FAILURE(makeDevice(bad));
    const std::string output = dir_.file("output");
    writeFileBytes(dir_.file("clone"), std::string(kDiskBytes, kUntouched));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    } cases[] = {
        // The row names the sector itself, not its unit.
        {"image", {"image", loop_->path(), dir_.file("image"), "--retries", "1"},
         {"Unreadable sector " + std::string(32 - 17, ' ') + std::string(14 - 4, ' ') + std::to_string(40 * kTrack + 3),
          "Input/output error", "2 reads or writes failed"}},
        // Only the two unreadable sectors of a clone get the fill, whatever the skip.
        {"clone", {"clone", loop_->path(), dir_.file("clone"), "--skip", "3"},
         {"2 sectors were written with the fill pattern, from sector " + std::to_string(40 * kTrack + 3) +
          " to sector " + std::to_string(kFirstTail + 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{VESK_CLI_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        int status = runProgram(argv, output);
        const std::string printed = readWholeFile(output);
        EXPECT_EQ(status, 1) << printed;
        for (const auto& mention : c.mentions) EXPECT_NE(printed.find(mention), std::string::npos) << mention << " in:\n" << printed;
    }
}

// An unreadable sector keeps its place in a compressed image: the restore gives back every other
// byte where it belongs, and zeros where the source could not be read.
TEST_F(FaultyDevice, CliCompressedImageOfADiskWithHolesRestoresInPlace) {
    const std::vector<std::uint64_t> bad{40 * kTrack + 3, kFirstTail + 1};
    ASSERT_NO_FATAL_FAILURE(makeDevice(bad));
    const std::string output = dir_.file("output");
    EXPECT_EQ(runProgram({VESK_CLI_PATH, "image", loop_->path(), dir_.file("image"), "--compress"}, output), 1)
        << readWholeFile(output);
    writeFileBytes(dir_.file("restored"), std::string(kDiskBytes, kUntouched));
    // Its map marks what the source never gave: the restore says so and needs --force.
    EXPECT_EQ(runProgram({VESK_CLI_PATH, "restore", dir_.file("image"), dir_.file("restored")}, output), 64)
        << readWholeFile(output);
    EXPECT_NE(readWholeFile(output).find("that the source never gave"), std::string::npos) << readWholeFile(output);
    EXPECT_EQ(readWholeFile(dir_.file("restored")), std::string(kDiskBytes, kUntouched)) << "written without --force";
    EXPECT_EQ(runProgram({VESK_CLI_PATH, "restore", dir_.file("image"), dir_.file("restored"), "--force"}, output), 0)
        << readWholeFile(output);

    std::string expected = content_->contents();
    std::memset(expected.data() + (40 * kTrack + 3) * kSectorBytes, 0, kSectorBytes);
    std::memset(expected.data() + (kFirstTail + 1) * kSectorBytes, 0, kSectorBytes);
    EXPECT_EQ(firstDifference(readWholeFile(dir_.file("restored")), expected, kSectorBytes), "");
}


// The log and the map of a run over the faulty disk name exactly its unreadable sectors: the file
// on faultyfs is read with units of one sector, so every failure is one sector's.
TEST_F(FaultyDevice, CliLogAndMapNameExactlyTheUnreadableSectors) {
    const std::vector<std::uint64_t> bad{1000, 1001, 20000};
    ASSERT_NO_FATAL_FAILURE(makeDevice(bad));
    const std::string output = dir_.file("output"), image = dir_.file("disk.img"), log = dir_.file("run.log");
    EXPECT_EQ(runProgram({VESK_CLI_PATH, "image", mount_->file(), image, "--sectors-per-track", "1", "--log", log},
                         output),
              1)
        << readWholeFile(output);

    const std::string map = readWholeFile(image + ".map");
    const auto hex = [](std::uint64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
        return std::string(text);
    };
    const std::string expected = "#      pos        size  status\n" +                                       //
                                 hex(0) + "  " + hex(1000 * kSectorBytes) + "  +\n" +                        //
                                 hex(1000 * kSectorBytes) + "  " + hex(2 * kSectorBytes) + "  -\n" +         //
                                 hex(1002 * kSectorBytes) + "  " + hex(18998 * kSectorBytes) + "  +\n" +     //
                                 hex(20000 * kSectorBytes) + "  " + hex(kSectorBytes) + "  -\n" +           //
                                 hex(20001 * kSectorBytes) + "  " + hex((kSectors - 20001) * kSectorBytes) + "  +\n";
    EXPECT_EQ(map.substr(map.find("#      pos")), expected);

    const std::string text = readWholeFile(log);
    EXPECT_NE(text.find("Vesk Plenmar: image"), std::string::npos) << text;
    EXPECT_NE(text.find("Source:      " + mount_->file()), std::string::npos) << text;
    EXPECT_NE(text.find("Retries: 0, skip range: 0 units"), std::string::npos) << text;
    std::vector<std::string> failedSectors;
    for (std::size_t at = text.find("Unreadable sector"); at != std::string::npos; at = text.find("Unreadable sector", at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find("Input/output error"), std::string::npos) << line;
        failedSectors.push_back(line.substr(33, 14).substr(line.substr(33, 14).find_first_not_of(' ')));
    }
    // One row per run of adjacent unreadable sectors.
    EXPECT_EQ(failedSectors, (std::vector<std::string>{"1000", "20000"})) << text;
    EXPECT_NE(text.find("Completed, not exact: 2 reads or writes failed, 0 sectors written with the fill pattern."),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace vesk::test
