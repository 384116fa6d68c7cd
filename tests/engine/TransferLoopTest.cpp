// The clone and image loop against disks with injected faults: every byte, row and progress value
// must be that of a loop that moves one unit at a time, although the engine reads and writes in
// large batches on several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/ImageFormat.h"
#include "engine/Limits.h"
#include "platform/ImageFile.h"
#include "platform/ProfileIni.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/LocalDate.h"

namespace vesk::test {
namespace {

using engine::OperationKind;
using engine::RunOutcome;

const std::string kFill(1, '0');

std::string repeat(char c, std::uint64_t n) { return std::string(n, c); }

struct CloneCase {
    const char* name;
    Geometry geometry;
};

void PrintTo(const CloneCase& c, std::ostream* out) { *out << c.name; }

class CloneGeometry : public testing::TestWithParam<CloneCase> {};

TEST_P(CloneGeometry, CopiesEverySectorAndCompletes) {
    const Geometry g = GetParam().geometry;
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(7);
    MemoryDisk destination(g.bytes() + g.bytesPerSector * 3, g.bytesPerSector);
    destination.fillBytes(std::byte{0xEE});
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());

    ASSERT_EQ(h.run(), RunOutcome::Completed);

    EXPECT_EQ(firstDifference(destination.sectorBytes(0, g.sectors), source.sectorBytes(0, g.sectors)), "");
    EXPECT_EQ(firstDifference(destination.sectorBytes(g.sectors, 3), repeat('\xEE', 3 * g.bytesPerSector)), "") << "wrote past the source";
    EXPECT_EQ(h.observer.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0),
                                                         row(1, "IDS_COMPLETED", kProduct, g.sectors)}));
    EXPECT_EQ(h.observer.messages, std::vector<std::string>{"IDS_CLONECOMPLETE"});
    EXPECT_EQ(h.observer.finished, 1);
    EXPECT_EQ(h.observer.timer, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.engine->progress().bytesDone, g.bytes());
    EXPECT_TRUE(destination.flushed());
    EXPECT_EQ(h.job.transferRunning, 0);
    EXPECT_FALSE(h.job.sourceHandle);
    EXPECT_FALSE(h.job.destinationHandle);
    // Nothing writes the job's shape during a run.
    EXPECT_EQ(h.job.shape.tailPass.units, g.sectors % g.sectorsPerTrack);
    EXPECT_EQ(h.job.shape.unitBytes(), g.unitBytes());
    for (const auto& transfer : destination.writes()) {
        EXPECT_EQ(transfer.offset % g.bytesPerSector, 0u);
        EXPECT_EQ(transfer.length % g.bytesPerSector, 0u);
    }
    for (const auto& transfer : source.reads()) EXPECT_EQ(transfer.offset % g.bytesPerSector, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, CloneGeometry,
    testing::Values(CloneCase{"UnitsAndTail", {1000, 63, 512}},
                    CloneCase{"NoMainPass", {50, 63, 512}},
                    CloneCase{"NoTail", {126, 63, 512}},
                    CloneCase{"FourKSectors", {700, 63, 4096}},
                    CloneCase{"UnitLargerThanOldBuffer", {600, 255, 4096}},
                    CloneCase{"OneSectorTracks", {37, 1, 512}},
                    CloneCase{"ManyBatches", {20000, 63, 512}}),
    [](const auto& info) { return std::string(info.param.name); });

// A sector that fails and reads on a later attempt is copied without a row; the retries read
// that one sector again, never its whole unit.
TEST(Retries, SectorReadOnALaterAttemptIsWrittenWithoutARow) {
    struct Case {
        int retries;
        int failures;  // single-sector reads of it that fail before one succeeds
        bool recovered;
    } cases[] = {{3, 2, true}, {3, 3, true}, {2, 3, false}, {1, 2, false}, {0, 1, false}, {0, 0, true}};
    const Geometry g{1000, 63, 512};
    const std::uint64_t weak = 5 * 63 + 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "retries " << c.retries << " failures " << c.failures);
        MemoryDisk source(g.bytes(), g.bytesPerSector);
        source.fillPattern(3);
        source.setCountedReadLimit(g.bytesPerSector);
        if (c.failures > 0) source.addWeak(weak, c.failures);
        MemoryDisk destination(g.bytes(), g.bytesPerSector);
        EngineHarness h(g);
        h.prepare(OperationKind::Clone, source.handle(), destination.handle());
        h.job.retryCount = c.retries;

        ASSERT_EQ(h.run(), RunOutcome::Completed);

        std::vector<RecordedRow> expected{row(0, "IDS_STARTED", kProduct, 0)};
        if (!c.recovered) expected.push_back(row(1, "IDS_FAIL_TO_READ", kProduct, weak));
        expected.push_back(row(static_cast<int>(expected.size()), c.recovered ? "IDS_COMPLETED" : "IDS_COMPLETED_ERRORS",
                               kProduct, 1000));
        EXPECT_EQ(h.observer.summary.failureRows, c.recovered ? 0u : 1u);
        EXPECT_EQ(h.observer.rows, expected);
        EXPECT_EQ(destination.sectorBytes(weak) == source.sectorBytes(weak), c.recovered);
        EXPECT_EQ(firstDifference(destination.sectorBytes(5 * 63, 10), source.sectorBytes(5 * 63, 10)), "")
            << "the unit's other sectors are copied";
        EXPECT_EQ(firstDifference(destination.sectorBytes(weak + 1, 52), source.sectorBytes(weak + 1, 52)), "");
        auto reads = source.reads();
        auto sectorReads = std::count_if(reads.begin(), reads.end(), [&](const Transfer& t) {
            return t.offset == weak * g.bytesPerSector && t.length == g.bytesPerSector;
        });
        EXPECT_EQ(sectorReads, c.failures == 0 ? 0 : std::min(c.failures, c.retries) + 1) << "reads of the sector";
    }
}

TEST(Skip, UnitsInsideTheRangeAreReadOnlyAfterEveryGoodArea) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(6);
    source.addUnreadable(630);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    h.job.skipRange = 2;
    ASSERT_EQ(h.run(), RunOutcome::Completed);
    const auto reads = source.reads();
    auto touchesUnit11 = [&](const Transfer& read) {
        return read.offset < 12 * g.unitBytes() && read.offset + read.length > 11 * g.unitBytes();
    };
    auto lastSector = std::find_if(reads.begin(), reads.end(), [&](const Transfer& read) {
        return read.offset + read.length == g.bytes();
    });
    auto firstOfUnit11 = std::find_if(reads.begin(), reads.end(), [&](const Transfer& read) {
        return touchesUnit11(read) && read.length <= g.unitBytes();
    });
    ASSERT_NE(firstOfUnit11, reads.end()) << "the skipped unit was never read";
    EXPECT_LT(lastSector - reads.begin(), firstOfUnit11 - reads.begin()) << "the skipped unit was read before the disk's end";
    EXPECT_EQ(firstDifference(destination.sectorBytes(631, 369), source.sectorBytes(631, 369)), "");
}

TEST(WriteFailures, AreLoggedPerUnitAndTheRunCompletesWithErrors) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(4);
    source.addUnreadable(10 * 63);  // filled; trimming its unit writes sector 632 alone, which fails
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    destination.addUnwritable(3 * 63 + 1);
    destination.addUnwritable(10 * 63 + 2);
    destination.addUnwritable(999);
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    h.job.skipRange = 1;

    ASSERT_EQ(h.run(), RunOutcome::Completed);

    EXPECT_EQ(h.observer.rows, (std::vector<RecordedRow>{
                                   row(0, "IDS_STARTED", kProduct, 0),
                                   row(1, "IDS_FAIL_TO_WRITE", kProduct, 189),
                                   row(2, "IDS_FAIL_TO_WRITE", kImage, 999),
                                   row(3, "IDS_FAIL_TO_WRITE", kProduct, 632),
                                   row(4, "IDS_FAIL_TO_READ", kProduct, 630),
                                   row(5, "IDS_COMPLETED_ERRORS", kProduct, 1000),
                               }));
    ASSERT_EQ(h.observer.messageTexts.size(), 1u);
    EXPECT_EQ(h.observer.messageTexts[0].key, "IDS_CLONECOMPLETE_ERRORS");
    EXPECT_EQ(h.observer.messageTexts[0].values,
              (std::vector<std::pair<std::string, std::string>>{{"failed", "4"}, {"filled", "1"}}));
    EXPECT_EQ(h.observer.summary.failureRows, 4u);
    EXPECT_FALSE(h.observer.summary.exact());
    EXPECT_EQ(platform::readProfileString(h.dir.file("Settings.INI"), "Trevane", "IDS_SYSTEMBACKUP", "", 100), "")
        << "a run with failures is not the last completed operation";
    // The units around the failed ones are written all the same.
    EXPECT_EQ(firstDifference(destination.sectorBytes(0, 189), source.sectorBytes(0, 189)), "");
    EXPECT_EQ(firstDifference(destination.sectorBytes(252, 630 - 252), source.sectorBytes(252, 630 - 252)), "");
    EXPECT_EQ(firstDifference(destination.sectorBytes(633, 60), source.sectorBytes(633, 60)), "");
    EXPECT_EQ(firstDifference(destination.sectorBytes(693, 999 - 693), source.sectorBytes(693, 999 - 693)), "");
}

TEST(WriteFailures, AFailedFinalFlushEndsTheRunAsFailed) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    destination.failFlush();
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());

    EXPECT_EQ(h.run(), RunOutcome::FlushFailed);

    EXPECT_EQ(h.observer.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0),
                                                         row(1, "IDS_FAIL_TO_WRITE", kProduct, 1000)}));
    EXPECT_EQ(h.observer.rowErrors[1], EIO);
    EXPECT_EQ(h.observer.messages, std::vector<std::string>{"IDS_FLUSH_FAIL"});
    EXPECT_EQ(h.observer.summary.outcome, RunOutcome::FlushFailed);
    EXPECT_EQ(h.observer.finished, 1);
    EXPECT_FALSE(h.job.destinationHandle);
    EXPECT_EQ(h.job.transferRunning, 0);
}

// The last change the caller makes to the disk written (a partition table fitted to it) is part
// of the copy: when it fails, the run does not complete, and it says why.
TEST(WriteFailures, AFailedLastChangeToTheDestinationEndsTheRunAsFailed) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    int calls = 0;
    h.job.finishDestination = [&calls] {
        ++calls;
        return std::string("the disk has no GPT");
    };

    EXPECT_EQ(h.run(), RunOutcome::FlushFailed);

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(h.observer.rows.back(), row(1, "IDS_FAIL_TO_WRITE", kProduct, 1000));
    EXPECT_EQ(h.observer.messages, (std::vector<std::string>{"the disk has no GPT", "IDS_FLUSH_FAIL"}));
    EXPECT_EQ(h.observer.summary.outcome, RunOutcome::FlushFailed);
    EXPECT_FALSE(h.job.destinationHandle);
}

struct RefusingDiskCase {
    const char* name;
    bool compressedRestore;  // else a clone
    std::uint64_t refusedFromSector;
    int error;
    std::uint64_t failureRows;
    std::uint64_t firstRowSector;
};

void PrintTo(const RefusingDiskCase& c, std::ostream* out) { *out << c.name; }

class RefusingDisk : public testing::TestWithParam<RefusingDiskCase> {};

// A destination disk that is full, read-only or gone, or that takes no write at all, holds no
// copy: the run fails with its own message, after the row of the write, and gives no hash. What
// was written before stays.
TEST_P(RefusingDisk, EndsTheRunAsFailed) {
    const RefusingDiskCase& c = GetParam();
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(8);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    destination.refuseWritesFrom(c.refusedFromSector * g.bytesPerSector, c.error);
    EngineHarness h(g);
    h.choices.hash = true;  // asked for, yet none stands for a copy that failed
    if (c.compressedRestore) {
        const std::string image = h.dir.file("disk.img");
        EngineHarness imaging(g);
        imaging.prepare(OperationKind::Image, source.handle(), platform::createImageFile(image), image);
        imaging.job.shape.image = engine::ImageKind::Compressed;
        ASSERT_EQ(imaging.run(), RunOutcome::Completed);
        h.prepare(OperationKind::Restore, platform::openImageFile(image), destination.handle(), image);
    } else {
        h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    }

    EXPECT_EQ(h.run(), RunOutcome::DestinationFailed);

    ASSERT_EQ(h.observer.rows.size(), 1 + c.failureRows);
    EXPECT_EQ(h.observer.rows[1], row(1, "IDS_FAIL_TO_WRITE", kProduct, c.firstRowSector));
    EXPECT_EQ(h.observer.rowErrors[1], c.error);
    EXPECT_EQ(h.observer.messages, std::vector<std::string>{"IDS_DEST_WRITE_FAIL"});
    EXPECT_EQ(h.observer.summary.outcome, RunOutcome::DestinationFailed);
    EXPECT_TRUE(h.observer.summary.contentHash.empty());
    EXPECT_EQ(h.observer.finished, 1);
    const std::uint64_t kept = std::min(c.refusedFromSector, c.firstRowSector);
    EXPECT_EQ(firstDifference(destination.sectorBytes(0, kept), source.sectorBytes(0, kept)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusingDisk,
    testing::Values(
        // Sector 400 lies in unit 6 (sectors 378-440): the units before it are on the disk.
        RefusingDiskCase{"CloneOntoADiskThatFillsUp", false, 400, ENOSPC, 1, 378},
        RefusingDiskCase{"CloneOntoAQuotaThatRunsOut", false, 400, EDQUOT, 1, 378},
        RefusingDiskCase{"CloneOntoAReadOnlyDisk", false, 0, EROFS, 1, 0},
        RefusingDiskCase{"CloneOntoADiskThatIsGone", false, 700, ENXIO, 1, 693},
        RefusingDiskCase{"CloneOntoADeviceThatIsGone", false, 700, ENODEV, 1, 693},
        // A failing spot gets a row per unit; when every unit fails, there is no copy.
        RefusingDiskCase{"CloneOntoADiskThatFailsEveryWrite", false, 0, EIO, 15 + 55, 0},
        RefusingDiskCase{"CompressedRestoreOntoADiskThatFillsUp", true, 400, ENOSPC, 1, 378},
        RefusingDiskCase{"CompressedRestoreOntoADiskThatFailsEveryWrite", true, 0, EIO, 15 + 55, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Progress, StepsByUnitAndEndsWithEveryByte) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.addUnreadable(126);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    h.job.skipRange = 1;
    h.sampleProgressOn(destination);
    ASSERT_EQ(h.run(), RunOutcome::Completed);

    // Read as the run goes: whole units, then single sectors, never back, never past the data.
    const auto copying = h.readingsOf(engine::RunPhase::Copying);
    ASSERT_FALSE(copying.empty());
    EXPECT_TRUE(neverGoesBack(copying));
    for (const engine::ProgressReading& reading : copying) {
        EXPECT_EQ(reading.bytesToMove, g.bytes());
        EXPECT_TRUE(reading.bytesDone % (63 * 512) == 0 || reading.bytesDone >= 945 * 512) << reading.bytesDone;
        EXPECT_LE(reading.bytesDone, g.bytes());
    }
    const engine::ProgressReading end = h.engine->progress();
    EXPECT_EQ(end.phase, engine::RunPhase::Ended);
    EXPECT_EQ(end.bytesDone, g.bytes());
    EXPECT_EQ(end.bytesToMove, g.bytes());
}

TEST(Completion, RecordsTheDateInTheSettingsFile) {
    const Geometry g{10, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    h.now = localNoon(2026, 3, 5);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    ASSERT_EQ(h.run(), RunOutcome::Completed);
    EXPECT_EQ(platform::readProfileString(h.dir.file("Settings.INI"), "Trevane", "IDS_SYSTEMBACKUP", "", 100), "20260305");
}

TEST(RawImage, IsTheHeaderThenEverySector) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(11);
    EngineHarness h(g);
    std::string imagePath = h.dir.file("disk.img");
    writeFileBytes(imagePath, std::string(600'000, 'x'));  // an older, longer file is replaced whole
    h.prepare(OperationKind::Image, source.handle(), platform::createImageFile(imagePath), imagePath);

    ASSERT_EQ(h.run(), RunOutcome::Completed);

    std::string image = readFileBytes(imagePath);
    ASSERT_EQ(image.size(), 512'004u);
    EXPECT_EQ(image.substr(0, 4), std::string("\xF2\x2B\x00\x00", 4));
    EXPECT_EQ(image.substr(4), source.sectorBytes(0, 1000));
    EXPECT_EQ(h.observer.messages, std::vector<std::string>{"IDS_IMAGECOMPLETE"});
}

TEST(RawImage, RestoresThroughTheTransferLoopShiftedByTheHeader) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(12);
    EngineHarness imaging(g);
    std::string imagePath = imaging.dir.file("disk.img");
    imaging.prepare(OperationKind::Image, source.handle(), platform::createImageFile(imagePath), imagePath);
    ASSERT_EQ(imaging.run(), RunOutcome::Completed);

    MemoryDisk destination(g.bytes() + 512, g.bytesPerSector);
    EngineHarness h(g);
    h.prepare(OperationKind::Restore, platform::openImageFile(imagePath), destination.handle(), imagePath);
    EXPECT_EQ(h.job.shape.totalSectors, 1000u);
    EXPECT_EQ(h.job.shape.mainPass.units, 15u);
    EXPECT_EQ(h.job.shape.tailPass.units, 55u);
    ASSERT_EQ(h.run(), RunOutcome::Completed);
    EXPECT_EQ(firstDifference(destination.sectorBytes(0, 1000), source.sectorBytes(0, 1000)), "");
    EXPECT_EQ(h.observer.messages, std::vector<std::string>{"IDS_RESTORECOMPLETE"});
}

struct ImageWriteFailureCase {
    const char* name;
    bool compress;
    std::uint64_t unwritableSector;  // of the image, in 512-byte sectors
    std::uint64_t rowSector;
    const std::string& section;
};

void PrintTo(const ImageWriteFailureCase& c, std::ostream* out) { *out << c.name; }

class ImageWriteFailure : public testing::TestWithParam<ImageWriteFailureCase> {};

// An image with a hole is no image: a write that fails ends the run, whatever the layout.
TEST_P(ImageWriteFailure, EndsTheRunAsIncomplete) {
    const ImageWriteFailureCase& c = GetParam();
    const Geometry g{200, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(2);
    MemoryDisk image(4 * g.bytes(), 512);
    image.addUnwritable(c.unwritableSector);
    EngineHarness h(g);
    h.prepare(OperationKind::Image, source.handle(), image.handle());
    h.job.shape.image = c.compress ? engine::ImageKind::Compressed : engine::ImageKind::Raw;

    EXPECT_EQ(h.run(), RunOutcome::ImageIncomplete);

    EXPECT_EQ(h.observer.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0),
                                                         row(1, "IDS_FAIL_TO_WRITE", c.section, c.rowSector)}));
    EXPECT_EQ(h.observer.rowErrors[1], EIO);
    EXPECT_EQ(h.observer.messages, std::vector<std::string>{"IDS_IMAGE_INCOMPLETE"});
    EXPECT_EQ(h.observer.summary.outcome, RunOutcome::ImageIncomplete);
    EXPECT_EQ(h.observer.finished, 1);
    EXPECT_EQ(h.observer.timer, (std::vector<bool>{true, false}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageWriteFailure,
    testing::Values(ImageWriteFailureCase{"CompressedFirstRecord", true, 3, 0, kImage},
                    // Sector 64 of the disk is byte 4 + 64 x 512 of the image: in the second unit.
                    ImageWriteFailureCase{"RawSecondUnit", false, 64, 63, kProduct},
                    // Sector 199 is in the tail pass.
                    ImageWriteFailureCase{"RawTailSector", false, 199, 198, kImage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageWriteFailure, TheUnfinishedImageFileIsRemoved) {
    const Geometry g{200, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    const std::string imagePath = h.dir.file("disk.img");
    h.prepare(OperationKind::Image, source.handle(), platform::createImageFile(imagePath), imagePath);
    h.job.imagePath = imagePath;
    // The image's volume fills up after the header.
    struct FullAfterHeader final : platform::IoHandle {
        std::unique_ptr<platform::IoHandle> file;
        platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override { return file->readAt(offset, buffer); }
        platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override {
            if (offset >= engine::kImageHeaderBytes) return platform::IoResult::failure(ENOSPC);
            return file->writeAt(offset, data);
        }
        platform::IoResult size(std::uint64_t& bytes) override { return file->size(bytes); }
        platform::IoResult flush() override { return file->flush(); }
    };
    auto full = std::make_unique<FullAfterHeader>();
    full->file = std::move(h.job.destinationHandle);
    h.job.destinationHandle = std::move(full);

    EXPECT_EQ(h.run(), RunOutcome::ImageIncomplete);
    EXPECT_EQ(h.observer.rowErrors.at(1), ENOSPC);
    EXPECT_FALSE(std::filesystem::exists(imagePath));
}

TEST(EarlyStops, HeaderWriteFailureEndsTheRunWithoutFailureRows) {
    const Geometry g{100, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    MemoryDisk image(2 * g.bytes(), 512);
    image.addUnwritable(0);
    EngineHarness h(g);
    h.prepare(OperationKind::Image, source.handle(), image.handle());
    ASSERT_EQ(h.run(), RunOutcome::HeaderWriteFailed);
    EXPECT_EQ(h.observer.messages, std::vector<std::string>{"Writing information to image fails"});
    EXPECT_EQ(h.observer.rows.size(), 1u);
    EXPECT_EQ(h.job.transferRunning, 0);
    EXPECT_FALSE(h.job.sourceHandle);
    EXPECT_FALSE(h.job.destinationHandle);
    EXPECT_EQ(h.observer.finished, 1);
    EXPECT_EQ(h.observer.summary.outcome, RunOutcome::HeaderWriteFailed);
}

TEST(Checkpoint, PausedRunMovesNothingAndAStopEndsIt) {
    const Geometry g{5000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    h.checkpoint.pause();
    RunOutcome outcome = RunOutcome::Completed;
    std::thread worker([&] { outcome = h.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(destination.writes().empty());
    h.checkpoint.requestStop();
    worker.join();
    EXPECT_EQ(outcome, RunOutcome::Stopped);
    EXPECT_TRUE(destination.writes().empty());
    EXPECT_EQ(h.observer.finished, 1);
    EXPECT_EQ(h.observer.summary.outcome, RunOutcome::Stopped);
    EXPECT_TRUE(h.observer.messages.empty());
    EXPECT_EQ(h.observer.rows.size(), 1u);
    EXPECT_FALSE(h.job.destinationHandle);
    EXPECT_TRUE(destination.flushed()) << "what a stopped run wrote to a disk is flushed";
}

TEST(Checkpoint, ResumedRunCompletes) {
    const Geometry g{5000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(5);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    h.prepare(OperationKind::Clone, source.handle(), destination.handle());
    h.checkpoint.pause();
    RunOutcome outcome = RunOutcome::Stopped;
    std::thread worker([&] { outcome = h.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.checkpoint.resume();
    worker.join();
    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_EQ(firstDifference(destination.sectorBytes(0, g.sectors), source.sectorBytes(0, g.sectors)), "");
}

}  // namespace
}  // namespace vesk::test
