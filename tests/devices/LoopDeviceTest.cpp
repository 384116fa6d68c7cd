// Clone, image and restore between real block devices (loop devices over files): the engine opens
// them with O_DIRECT and takes their sector size and track length from the kernel. Every byte must
// arrive, nothing past the source may change, and each run must report exactly what the same run
// over in-memory disks reports.

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

#include "platform/BlockGeometry.h"
#include "platform/FileIoHandle.h"
#include "platform/StorageProbe.h"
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

// Not a whole number of 63-sector tracks, for either sector size, so the tail pass runs.
constexpr std::uint64_t kSourceBytes = 20u << 20;
// Each destination is filled with kUntouched over this extra 1 MiB, and expectedDestination
// demands that it is still there afterwards, so a write past the source's end would show.
constexpr std::uint64_t kSpareBytes = 1u << 20;  // the destinations are larger by this
// The fill byte of every destination before a run; any byte a run writes that should not have been
// written differs from it.
constexpr char kUntouched = '\xEE';

// The value is added into the source's fill seed in SetUp, so each operation moves different
// content.
enum class Operation { Clone, RawImage, CompressedImage };

// One parameter set; `name` becomes the test name suffix, and `sectorSize` sets both the loop
// devices' block size and the in-memory doubles'.
struct LoopCase {
    const char* name;
    std::uint32_t sectorSize;
    Operation operation;
};



// A buffer of kImageHeaderBytes with `word` stored little-endian at its start; the compressed case
// compares only those first four bytes, the raw case the whole header.
std::string imageHeader(std::uint32_t word) {
    std::byte header[engine::kImageHeaderBytes];
    engine::storeLittleEndian32(header, word);
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

// SetUp writes the source and destination files; the doubles let each test repeat its device run
// over in-memory disks of the same contents and compare the two records.
class LoopDeviceTransfer : public testing::TestWithParam<LoopCase> {
protected:
    // The seed is sectorSize plus the operation's value, e.g. CompressedImage4096 gives 4096 + 2 =
    // 4098. source_ stays empty when the test is skipped.
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        const LoopCase& c = GetParam();
        source_.emplace(kSourceBytes, c.sectorSize);
        source_->fillPattern(c.sectorSize + static_cast<std::uint32_t>(c.operation));
        writeFileBytes(dir_.file("source"), source_->contents());
        writeFileBytes(dir_.file("destination"), std::string(kSourceBytes + kSpareBytes, kUntouched));
    }

    // Options are given in their field order {directIo, sectorSize, readOnly}, with offset 0.
    // EXPECT rather than ASSERT, so a null device is returned and the caller asserts on it.
    std::unique_ptr<LoopDevice> attach(const std::string& file, bool directIo) {
        std::string why;
        auto device = LoopDevice::attach(file, {directIo, GetParam().sectorSize, false}, why);
        EXPECT_TRUE(device) << why;
        return device;
    }

    // 20 MiB of source bytes followed by 1 MiB of kUntouched: the whole destination after a
    // correct clone or restore.
    std::string expectedDestination() const {
        return source_->contents() + std::string(kSpareBytes, kUntouched);
    }

    // The in-memory twin of the destination file before any run: same size, same fill byte.
    std::unique_ptr<MemoryDisk> untouchedDouble() const {
        auto disk = std::make_unique<MemoryDisk>(kSourceBytes + kSpareBytes, GetParam().sectorSize);
        disk->fillBytes(std::byte{static_cast<unsigned char>(kUntouched)});
        return disk;
    }

    // A copy of source_'s bytes, so the in-memory run reads exactly what the source loop device
    // holds.
    std::unique_ptr<MemoryDisk> sourceDouble() const {
        auto disk = std::make_unique<MemoryDisk>(kSourceBytes, GetParam().sectorSize);
        disk->bytes() = source_->bytes();
        return disk;
    }

    TempDir dir_;
    std::optional<MemoryDisk> source_;
};

TEST_P(LoopDeviceTransfer, MovesEveryByteAsTheInMemoryRunDoes) {
    const LoopCase& c = GetParam();
    // The source uses direct I/O and the destination does not, so both loop modes take part in one
    // run.
    auto source = attach(dir_.file("source"), true);
    auto destination = attach(dir_.file("destination"), false);
    ASSERT_TRUE(source && destination);

    const DiskShape shape = shapeOfDevice(source->path());
    ASSERT_EQ(shape.bytesPerSector, c.sectorSize);
    // E.g. 20 MiB over 512-byte sectors is 40960 sectors; 40960 % 63 = 10, and over 4096 bytes
    // 5120 % 63 = 17, both nonzero.
    ASSERT_EQ(shape.totalSectors, kSourceBytes / c.sectorSize);
    ASSERT_EQ(shape.sectorsPerTrack, platform::kDefaultSectorsPerTrack) << "a loop device reports no track length";
    ASSERT_NE(shape.totalSectors % shape.sectorsPerTrack, 0u) << "the tail pass would not run";

    auto sourceHandle = platform::openDiskPath(source->path(), platform::kGenericRead);
    ASSERT_TRUE(sourceHandle);
    // Only a FileIoHandle can report whether the block device was opened with O_DIRECT, so the
    // cast decides that check.
    auto* direct = dynamic_cast<platform::FileIoHandle*>(sourceHandle.get());
    ASSERT_TRUE(direct && direct->direct()) << "a block device is opened with O_DIRECT";

    // Clone: the device run and the memory run use the same kernel-reported shape, so their
    // progress rows and messages must match exactly.
    if (c.operation == Operation::Clone) {
        auto destinationHandle = platform::openDiskPath(destination->path(), platform::kGenericWrite);
        ASSERT_TRUE(destinationHandle);
        RunRecord device = runTransfer(OperationKind::Clone, false, shape, std::move(sourceHandle),
                                       std::move(destinationHandle));
        auto sourceDisk = sourceDouble();
        auto destinationDisk = untouchedDouble();
        RunRecord memory = runTransfer(OperationKind::Clone, false, shape, sourceDisk->handle(), destinationDisk->handle());

        ASSERT_EQ(device.outcome, RunOutcome::Completed);
        EXPECT_EQ(device.rows, memory.rows);
        EXPECT_EQ(device.messages, memory.messages);
        EXPECT_EQ(device.rows.size(), 2u) << "started and completed, no failure";
        // The destination file is read back through the file system after the device wrote it; the
        // double must hold the same bytes.
        EXPECT_EQ(firstDifference(readWholeFile(dir_.file("destination")), expectedDestination()), "");
        EXPECT_EQ(firstDifference(destinationDisk->contents(), expectedDestination()), "");
        // The image and restore steps below do not apply to a clone.
        return;
    }

    // Image from the device, and the same image from the double: equal files, the compressed
    // records too, since the clock is fixed.
    const bool compress = c.operation == Operation::CompressedImage;
    // Two image files, one per run, so the device-made image can be compared byte for byte with
    // the memory-made one.
    auto deviceImage = platform::createImageFile(dir_.file("device.img"));
    auto memoryImage = platform::createImageFile(dir_.file("memory.img"));
    ASSERT_TRUE(deviceImage && memoryImage);
    RunRecord device = runTransfer(OperationKind::Image, compress, shape, std::move(sourceHandle), std::move(deviceImage));
    auto sourceDisk = sourceDouble();
    RunRecord memory = runTransfer(OperationKind::Image, compress, shape, sourceDisk->handle(), std::move(memoryImage));
    ASSERT_EQ(device.outcome, RunOutcome::Completed);
    EXPECT_EQ(device.rows, memory.rows);
    EXPECT_EQ(device.messages, memory.messages);
    EXPECT_EQ(device.rows.size(), 2u) << "started and completed, no failure";
    const std::string image = readWholeFile(dir_.file("device.img"));
    EXPECT_EQ(firstDifference(image, readWholeFile(dir_.file("memory.img"))), "");
    if (compress) {
        EXPECT_EQ(image.substr(0, 4), imageHeader(engine::kImageHeaderCompressed));
    } else {
        // A raw image is exactly its header followed by every source byte.
        EXPECT_EQ(firstDifference(image, imageHeader(engine::kImageHeaderRaw) + source_->contents()), "");
    }

    // Restore onto the other device, larger than the source.
    const DiskShape destinationShape = shapeOfDevice(destination->path());
    ASSERT_EQ(destinationShape.bytesPerSector, c.sectorSize);
    // The restore needs both read and write access to the destination device.
    auto destinationHandle = platform::openDiskPath(destination->path(), platform::kGenericRead | platform::kGenericWrite);
    ASSERT_TRUE(destinationHandle);
    // Both restores use destinationShape, so the memory run sees the same larger geometry the
    // kernel reported.
    RunRecord restored = runRestore(dir_.file("device.img"), destinationShape, std::move(destinationHandle));
    auto destinationDisk = untouchedDouble();
    RunRecord memoryRestored = runRestore(dir_.file("memory.img"), destinationShape, destinationDisk->handle());
    ASSERT_EQ(restored.outcome, RunOutcome::Completed);
    EXPECT_EQ(restored.rows, memoryRestored.rows);
    EXPECT_EQ(restored.messages, memoryRestored.messages);
    EXPECT_EQ(restored.rows.size(), 2u) << "started and completed, no failure";
    EXPECT_EQ(firstDifference(readWholeFile(dir_.file("destination")), expectedDestination()), "");
    EXPECT_EQ(firstDifference(destinationDisk->contents(), expectedDestination()), "");
}

// The lambda names each instance after LoopCase::name, e.g. LoopDeviceTransfer/Clone4096.
INSTANTIATE_TEST_SUITE_P(
    Devices, LoopDeviceTransfer,
    testing::Values(LoopCase{"Clone512", 512, Operation::Clone},
                    LoopCase{"RawImage512", 512, Operation::RawImage},
                    LoopCase{"CompressedImage512", 512, Operation::CompressedImage},
                    LoopCase{"Clone4096", 4096, Operation::Clone},
                    LoopCase{"RawImage4096", 4096, Operation::RawImage},
                    LoopCase{"CompressedImage4096", 4096, Operation::CompressedImage}),
    [](const auto& info) { return std::string(info.param.name); });

// The program end to end: paths of block devices, geometry from the kernel, exit status 0.
TEST(LoopDeviceCli, ClonesImagesAndRestoresBetweenDevices) {
    std::string why;
    if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
    TempDir dir;
    // The CLI test uses 512-byte sectors only; its sector count is 20 MiB / 512 = 40960.
    MemoryDisk content(kSourceBytes, 512);
    content.fillPattern(42);
    const std::string source = content.contents();
    const std::string expected = source + std::string(kSpareBytes, kUntouched);
    writeFileBytes(dir.file("source"), source);
    writeFileBytes(dir.file("cloned"), std::string(kSourceBytes + kSpareBytes, kUntouched));
    writeFileBytes(dir.file("restored"), std::string(kSourceBytes + kSpareBytes, kUntouched));
    // Source and clone target use direct I/O, the restore target does not.
    auto sourceDevice = LoopDevice::attach(dir.file("source"), {true, 512, false}, why);
    ASSERT_TRUE(sourceDevice) << why;
    auto clonedDevice = LoopDevice::attach(dir.file("cloned"), {true, 512, false}, why);
    ASSERT_TRUE(clonedDevice) << why;
    auto restoredDevice = LoopDevice::attach(dir.file("restored"), {false, 512, false}, why);
    ASSERT_TRUE(restoredDevice) << why;

    const std::string output = dir.file("output");
    // "40960", looked for with a space on each side in the clone and image output.
    const std::string totalSectors = std::to_string(kSourceBytes / 512);
    struct Step {
        std::vector<std::string> arguments;
    } steps[] = {
        {{"clone", sourceDevice->path(), clonedDevice->path(), "--yes"}},
        {{"image", sourceDevice->path(), dir.file("image"), "--compress"}},
        {{"restore", dir.file("image"), restoredDevice->path(), "--yes"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments.front());
        std::vector<std::string> argv{VESK_CLI_PATH};
        argv.insert(argv.end(), step.arguments.begin(), step.arguments.end());
        ::unlink(output.c_str());
        EXPECT_EQ(runProgram(argv, output), 0) << readWholeFile(output);
        // The device written is named on a line of its own, though --yes asked nothing; a new
        // image file is not a device.
        const std::string& written = step.arguments[2];
        // Only clone and restore write a device; image writes a new file and must print no such
        // line.
        const bool device = step.arguments.front() != "image";
        const std::string named = "vesk-cli: writing " + written + " (Drive# ";
        EXPECT_EQ(readWholeFile(output).find(named) != std::string::npos, device) << readWholeFile(output);
        if (device) {
            const std::string text = readWholeFile(output);
            // The line runs from the "writing" text up to the next newline.
            const std::string line = text.substr(text.find(named), text.find('\n', text.find(named)) - text.find(named));
            EXPECT_NE(line.find("serial number"), std::string::npos) << line;
            // The destination devices are 20 MiB + 1 MiB = 22020096 bytes.
            EXPECT_NE(line.find("(" + std::to_string(kSourceBytes + kSpareBytes) + " bytes)"), std::string::npos) << line;
        }
        // Restore is left out of this check, since its completion row is not expected at the
        // source's sector count.
        if (step.arguments.front() != "restore") {
            EXPECT_NE(readWholeFile(output).find(" " + totalSectors + " "), std::string::npos)
                << "the completion row is at the device's sector count:\n" << readWholeFile(output);
        }
    }
    // Both destination files end with the source bytes and the untouched 1 MiB tail.
    EXPECT_EQ(firstDifference(readWholeFile(dir.file("cloned")), expected), "");
    EXPECT_EQ(firstDifference(readWholeFile(dir.file("restored")), expected), "");
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// What a user who may not open a disk reads from sysfs is what root's ioctls say of it: the
// size, the sector size and whether it is read-only, for 512- and 4096-byte sectors.
TEST(LoopDeviceSysfs, SaysWhatTheDeviceItselfSays) {
    std::string why;
    if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
    TempDir dir;
    struct Case {
        std::uint32_t sectorSize;
        bool readOnly;
    };
    // The second case also checks a read-only device reported as read-only.
    for (const Case c : {Case{512, false}, Case{4096, true}}) {
        SCOPED_TRACE(c.sectorSize);
        // 3 MiB + 8192 = 3153920 bytes, a whole number of both 512- and 4096-byte sectors (6160
        // and 770). The file is rewritten before each case.
        writeFileBytes(dir.file("disk"), std::string((3u << 20) + 8192, 'd'));
        auto device = LoopDevice::attach(dir.file("disk"), {false, c.sectorSize, c.readOnly}, why);
        ASSERT_TRUE(device) << why;
        // The device's own figures from an open of its node, compared below with what sysfs says
        // for the same device number.
        auto geometry = platform::queryGeometry(device->path());
        ASSERT_TRUE(geometry);
        auto facts = platform::sysfsBlockFacts(platform::deviceNumberOf(device->path()));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->sizeBytes, geometry->sizeBytes);
        EXPECT_EQ(facts->bytesPerSector, geometry->bytesPerSector);
        EXPECT_EQ(facts->bytesPerSector, c.sectorSize);
        EXPECT_EQ(facts->readOnly, c.readOnly);
    }
}

}  // namespace
}  // namespace vesk::test
