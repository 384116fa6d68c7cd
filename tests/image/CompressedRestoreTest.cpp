// The restore of compressed images, good and damaged. Each damaged image is a good one with one
// fault; the restore must write every record before the fault, not the damaged record, nothing
// after it, and stop with "Failed to extract".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

#include "engine/ImageFacts.h"
#include "engine/ImageFormat.h"
#include "engine/JobPlanner.h"
#include "engine/RestoreLoop.h"
#include "engine/Limits.h"
#include "platform/ImageFile.h"
#include "tests/engine/EngineHarness.h"
#include "tests/image/HandMadeZip.h"

namespace vesk::test {
namespace {

using engine::OperationKind;
using engine::RunOutcome;

// 1,000 sectors of 512 bytes, 63 to a track: 15 unit records, then 55 sector records.
const Geometry kDisk{1000, 63, 512};
constexpr std::size_t kUnitRecords = 15;
constexpr std::size_t kRecords = 70;

// Where record `k`'s data belong on the disk.
std::uint64_t diskOffsetOf(std::size_t k) {
    return k <= kUnitRecords ? k * kDisk.unitBytes() : kUnitRecords * kDisk.unitBytes() + (k - kUnitRecords) * 512;
}

struct Record {
    std::uint64_t position;  // of its length field in the image
    std::uint32_t length;
};

// A compressed image made by the engine from a disk of distinct, incompressible sectors.
struct GoodImage {
    std::string disk;
    std::string image;
    std::vector<Record> records;

    std::string archive(std::size_t k) const { return image.substr(records[k].position + 4, records[k].length); }
    std::string data(std::size_t k) const {
        return disk.substr(diskOffsetOf(k), diskOffsetOf(k + 1) - diskOffsetOf(k));
    }
    // What record `k` states of its place.
    static std::string statement(std::size_t k) { return engine::placeStatement({diskOffsetOf(k), kDisk.bytes()}); }
    // The image with record `k` replaced by `archive`, or with `archive` put before it.
    std::string withRecord(std::size_t k, const std::string& archive) const {
        return image.substr(0, records[k].position) + record(archive) +
               image.substr(records[k].position + 4 + records[k].length);
    }
    std::string withRecordBefore(std::size_t k, const std::string& archive) const {
        return image.substr(0, records[k].position) + record(archive) + image.substr(records[k].position);
    }
    std::string withoutRecord(std::size_t k) const { return withRecord(k, "").erase(records[k].position, 4); }
    static std::string record(const std::string& archive) {
        std::string field;
        put32(field, static_cast<std::uint32_t>(archive.size()));
        return field + archive;
    }
};

const GoodImage& goodImage() {
    static const GoodImage good = [] {
        GoodImage made;
        MemoryDisk source(kDisk.bytes(), kDisk.bytesPerSector);
        source.fillPattern(11);
        EngineHarness h(kDisk);
        const std::string path = h.dir.file("good.img");
        h.prepare(OperationKind::Image, source.handle(), platform::createImageFile(path), path);
        h.job.shape.image = engine::ImageKind::Compressed;
        if (h.run() != RunOutcome::Completed) throw std::runtime_error("cannot make the image");
        made.disk = asString(source.bytes());
        made.image = readFileBytes(path);
        for (std::uint64_t at = 4; at + 4 <= made.image.size(); at += 4 + made.records.back().length)
            made.records.push_back({at, get32(made.image, at)});
        return made;
    }();
    return good;
}

struct RestoreRun {
    std::unique_ptr<EngineHarness> harness;
    RunOutcome outcome;
    engine::ImageFacts facts;           // as the walk found them
    std::optional<engine::Refusal> refusal;  // of the plan made from those facts
    bool completenessUnknown = false;   // as the plan says it
};

struct RestoreOptions {
    // Plans as if the walk had found no damage, so that the restore itself meets it.
    bool pastTheWalk = false;
    // What the destination is taken to hold, when the disk shrank after the plan.
    std::optional<std::uint64_t> destinationBytes;
};

RestoreOptions pastTheWalk() {
    RestoreOptions options;
    options.pastTheWalk = true;
    return options;
}

RestoreOptions shrunkTo(std::uint64_t destinationBytes) {
    RestoreOptions options;
    options.destinationBytes = destinationBytes;
    return options;
}

// Restores the image file at `path` onto `disk`, planned as the window and vesk-cli plan it.
RestoreRun restore(const std::string& path, MemoryDisk& disk, const RestoreOptions& options = {},
                   const Geometry& geometry = kDisk) {
    RestoreRun run{std::make_unique<EngineHarness>(geometry), RunOutcome::Stopped, {}, {}};
    auto image = platform::openImageFile(path);
    if (!image) throw std::runtime_error("cannot open " + path);
    run.facts = engine::readImageFacts(*image);
    platform::StorageProbe probe;
    probe.path = path;
    probe.kind = platform::StorageProbe::Kind::RegularFile;
    probe.identity = {2, 1};
    probe.sizeBytes = run.facts.fileBytes;
    const engine::DiskChoice destination = memoryChoice("memory-destination", 2, disk.bytes().size(), geometry);
    engine::PlanResult planned = engine::planRestore(probe, run.facts, destination);
    run.refusal = planned.refusal;
    if (options.pastTheWalk && planned.refusal) {
        // As the walk would have found the image a moment earlier: sound, and holding data.
        engine::ImageFacts sound = run.facts;
        sound.damage.reset();
        sound.dataBytes = std::max<std::uint64_t>(sound.dataBytes, 1);
        planned = engine::planRestore(probe, sound, destination);
    }
    if (!planned.plan) throw std::runtime_error("refused: " + planned.refusal->detail);
    run.completenessUnknown = planned.plan->imageCompletenessUnknown;
    engine::applyPlan(*planned.plan, {}, run.harness->job);
    if (options.destinationBytes) run.harness->job.destinationBytes = *options.destinationBytes;
    run.harness->job.sourceHandle = std::move(image);
    run.harness->job.destinationHandle = disk.handle();
    run.harness->sampleProgressOn(disk);
    run.outcome = run.harness->run();
    return run;
}

// The disk's writes, all successful, cover exactly [0, end) once, each starting and ending where
// a record's data start.
void expectWrittenUpTo(const MemoryDisk& disk, std::uint64_t end) {
    std::vector<std::uint64_t> boundaries;
    for (std::size_t k = 0; k <= kRecords; ++k) boundaries.push_back(diskOffsetOf(k));
    auto writes = disk.writes();
    std::sort(writes.begin(), writes.end(), [](const Transfer& a, const Transfer& b) { return a.offset < b.offset; });
    std::uint64_t covered = 0;
    for (const auto& w : writes) {
        EXPECT_TRUE(w.ok);
        EXPECT_EQ(w.offset, covered) << "a gap or an overlap";
        EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), w.offset)) << w.offset;
        EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), w.offset + w.length)) << w.offset + w.length;
        covered = w.offset + w.length;
    }
    EXPECT_EQ(covered, end);
}

TEST(CompressedImage, HasOneRecordPerUnitThenPerTailSector) {
    const GoodImage& good = goodImage();
    ASSERT_EQ(good.image.substr(0, 4), std::string("\xF3\x2B\x00\x00", 4));
    ASSERT_EQ(good.records.size(), kRecords);
    EXPECT_EQ(good.records.back().position + 4 + good.records.back().length, good.image.size());
    for (std::size_t k = 0; k < kRecords; ++k) {
        platform::ByteBuffer data;
        ASSERT_TRUE(engine::extractChunk(asBytes(good.archive(k)), engine::kMaxUnitBytes, data)) << k;
        EXPECT_TRUE(asString(data) == good.data(k)) << "record " << k;
    }
}

TEST(CompressedRestore, EveryRecordLandsInPlace) {
    const GoodImage& good = goodImage();
    TempDir dir;
    writeFileBytes(dir.file("good.img"), good.image);
    MemoryDisk disk(kDisk.bytes() + 512, 512);
    disk.fillBytes(std::byte{0xEE});

    RestoreRun run = restore(dir.file("good.img"), disk);

    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    const RecordingObserver& seen = run.harness->observer;
    EXPECT_EQ(seen.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0),
                                                   row(1, "IDS_COMPLETED", kProduct, good.image.size())}));
    EXPECT_EQ(seen.messages, std::vector<std::string>{"IDS_RESTORECOMPLETE"});
    EXPECT_EQ(seen.finished, 1);
    EXPECT_EQ(firstDifference(asString(disk.bytes()), good.disk + std::string(512, '\xEE')), "");
    ASSERT_EQ(diskOffsetOf(1), 32256u);
    ASSERT_EQ(diskOffsetOf(14), 451584u);
    ASSERT_EQ(diskOffsetOf(15), 483840u);
    ASSERT_EQ(diskOffsetOf(69), 511488u);
    expectWrittenUpTo(disk, kDisk.bytes());
    EXPECT_TRUE(disk.flushed());
    // Counted in bytes of the image file read; the whole file only once the last record is written.
    const auto copying = run.harness->readingsOf(engine::RunPhase::Copying);
    ASSERT_FALSE(copying.empty());
    EXPECT_TRUE(neverGoesBack(copying));
    for (const engine::ProgressReading& reading : copying) {
        EXPECT_EQ(reading.bytesToMove, good.image.size());
        EXPECT_LT(reading.bytesDone, good.image.size()) << "the whole image counted before its last record was written";
    }
    EXPECT_EQ(run.harness->engine->progress().bytesDone, good.image.size());
}

// An image of nothing would report a disk it never wrote as restored.
TEST(CompressedRestore, HeaderOnlyImageIsRefusedAndNeverCompletes) {
    TempDir dir;
    for (const std::string& header : {std::string("\xF2\x2B\x00\x00", 4), std::string("\xF3\x2B\x00\x00", 4)}) {
        writeFileBytes(dir.file("empty.img"), header);
        MemoryDisk disk(4096, 512);
        engine::ImageFacts facts = engine::readImageFactsAt(dir.file("empty.img"));
        platform::StorageProbe probe;
        probe.path = dir.file("empty.img");
        probe.kind = platform::StorageProbe::Kind::RegularFile;
        auto planned = engine::planRestore(probe, facts, memoryChoice("memory-destination", 2, 4096, kDisk));
        ASSERT_TRUE(planned.refusal);
        EXPECT_EQ(planned.refusal->key, "IDS_IMAGE_EMPTY");
        EXPECT_NE(planned.refusal->detail.find("holds no data"), std::string::npos) << planned.refusal->detail;
    }

    // Emptied after the walk: the restore finds no record and fails.
    MemoryDisk disk(4096, 512);
    RestoreRun run = restore(dir.file("empty.img"), disk, pastTheWalk());
    EXPECT_EQ(run.outcome, RunOutcome::ExtractFailed);
    EXPECT_EQ(run.harness->observer.messages, std::vector<std::string>{"Failed to extract"});
    EXPECT_TRUE(disk.writes().empty());
}

// Images written before records stated their place restore as they always did; that a cut
// cannot be told is said before anything is written.
TEST(CompressedRestore, AnOlderImageRestoresWithItsCompletenessUnknown) {
    const GoodImage& good = goodImage();
    std::string older("\xF3\x2B\x00\x00", 4);
    for (std::size_t k = 0; k < kRecords; ++k) older += GoodImage::record(zipArchive(good.data(k)));
    TempDir dir;
    writeFileBytes(dir.file("older.img"), older);
    writeFileBytes(dir.file("good.img"), good.image);

    MemoryDisk disk(kDisk.bytes(), 512);
    RestoreRun run = restore(dir.file("older.img"), disk);
    EXPECT_FALSE(run.facts.lengthStated);
    EXPECT_TRUE(run.completenessUnknown);
    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ(firstDifference(asString(disk.bytes()), good.disk), "");

    MemoryDisk again(kDisk.bytes(), 512);
    RestoreRun current = restore(dir.file("good.img"), again);
    EXPECT_TRUE(current.facts.lengthStated);
    EXPECT_FALSE(current.completenessUnknown);
}

TEST(CompressedRestore, SmallImageEndsAtExactly1000Permille) {
    // One record of another writer's making; the whole image is shorter than 1,000 bytes.
    const std::string sector = std::string(256, 's') + std::string(256, 't');
    const std::string archive = zipArchive(sector);
    std::string image("\xF3\x2B\x00\x00", 4);
    put32(image, static_cast<std::uint32_t>(archive.size()));
    image += archive;
    ASSERT_LT(image.size(), 1000u);
    TempDir dir;
    writeFileBytes(dir.file("small.img"), image);
    MemoryDisk disk(4096, 512);

    RestoreRun run = restore(dir.file("small.img"), disk);

    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ(asString(disk.bytes()).substr(0, 512), sector);
    EXPECT_EQ(run.harness->observer.rows.back(), row(1, "IDS_COMPLETED", kProduct, image.size()));
    EXPECT_EQ(run.harness->engine->progress().bytesDone, image.size());
    EXPECT_EQ(run.harness->engine->progress().bytesToMove, image.size());
}

std::string withLength(std::string image, const Record& record, std::uint32_t length) {
    set32(image, record.position, length);
    return image;
}

struct Damage {
    const char* name;
    std::size_t damaged;  // the first record that must not be written
    bool seenByWalk;      // found from the headers, before anything is written
    std::function<std::string(const GoodImage&)> make;
};

const Damage kDamages[] = {
    {"ArchiveCutShort", 15, true,
     [](const GoodImage& g) { return g.image.substr(0, g.records[15].position + 4 + g.records[15].length / 2); }},
    {"LengthFieldCutShort", 40, true, [](const GoodImage& g) { return g.image.substr(0, g.records[40].position + 2); }},
    {"PartialLengthFieldAfterTheLastRecord", kRecords, true,
     [](const GoodImage& g) { return g.image + std::string("\x01\x00\x00", 3); }},
    {"LengthOneBytePastTheEnd", 1, true,
     [](const GoodImage& g) {
         const Record& r = g.records[1];
         return withLength(g.image, r, static_cast<std::uint32_t>(g.image.size() - r.position - 4 + 1));
     }},
    {"HugeLength", 1, true, [](const GoodImage& g) { return withLength(g.image, g.records[1], 0xFFFFFFFF); }},
    {"LongerThanTheLargestRecord", 69, true,
     [](const GoodImage& g) {
         // A sound archive of the right data, padded past the largest record a unit can give.
         const std::string data = g.data(69);
         const std::size_t blocks = engine::kMaxRecordArchiveBytes / 5 + 1;
         std::string archive = zipArchive(emptyStoredBlocks(blocks) + deflateRaw(data), crcOf(data),
                                          static_cast<std::uint32_t>(data.size()));
         platform::ByteBuffer out;
         if (!engine::extractChunk(asBytes(archive), engine::kMaxUnitBytes, out) || asString(out) != data)
             throw std::runtime_error("the padded archive should extract");
         return g.withRecord(69, archive);
     }},
    {"ZipBomb", 2, true,
     [](const GoodImage& g) {
         const std::string bomb(engine::kMaxUnitBytes + 1, '\0');
         return g.withRecord(2, zipArchive(bomb));
     }},
    {"ZipBombUnderstatingItsSize", 2, false,
     [](const GoodImage& g) {
         const std::string bomb(engine::kMaxUnitBytes + 1, '\0');
         return g.withRecord(2, zipArchive(deflateRaw(bomb), crcOf(bomb), 32256, GoodImage::statement(2)));
     }},
    {"CrcMismatch", 16, false,
     [](const GoodImage& g) {
         // The sectors are incompressible, so the entry is stored: a flipped byte in it
         // leaves a valid deflate stream and only the CRC-32 can tell.
         std::string archive = g.archive(16);
         const std::size_t directory = get32(archive, endRecordOf(archive) + 16);
         if (get32(archive, directory + 20) <= get32(archive, directory + 24))
             throw std::runtime_error("the record should be stored, not shrunk");
         archive[30 + get16(archive, 26) + get16(archive, 28) + 100] ^= 0x01;
         return g.withRecord(16, archive);
     }},
    {"NotAnArchive", 3, true,
     [](const GoodImage& g) { return g.withRecord(3, std::string(g.records[3].length, 'x')); }},
    // A length of 0: the next record's length field would be taken for this record's data.
    {"EmptyRecord", 5, true, [](const GoodImage& g) { return g.withRecord(5, ""); }},
    // Every record is sound, but the image ends before the data its records state.
    {"CutAtARecordBoundary", 40, true, [](const GoodImage& g) { return g.image.substr(0, g.records[40].position); }},
    {"CutAfterTheUnits", kUnitRecords, true,
     [](const GoodImage& g) { return g.image.substr(0, g.records[kUnitRecords].position); }},
    {"ARecordLeftOut", 20, true, [](const GoodImage& g) { return g.withoutRecord(20); }},
    // A record of 4 KiB from an image of other units, stating the place it takes here.
    {"ARecordOfAnotherUnitSpliced", 3, true,
     [](const GoodImage& g) {
         return g.withRecordBefore(3, zipArchive(std::string(4096, 'o'), GoodImage::statement(3)));
     }},
    {"ARecordOfTheSameSizeFromAnotherPlace", 5, true, [](const GoodImage& g) { return g.withRecord(5, g.archive(7)); }},
    {"ARecordOfAnotherImage", 5, true,
     [](const GoodImage& g) {
         return g.withRecord(5, zipArchive(g.data(5), engine::placeStatement({diskOffsetOf(5), 2 * kDisk.bytes()})));
     }},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedRestore : public testing::TestWithParam<Damage> {};

TEST_P(DamagedRestore, IsRefusedWhenTheWalkSeesIt) {
    const Damage& damage = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string(damage.name) + ".img");
    writeFileBytes(path, damage.make(goodImage()));
    MemoryDisk disk(kDisk.bytes(), 512);

    if (!damage.seenByWalk) {
        RestoreRun run = restore(path, disk);
        EXPECT_FALSE(run.facts.damage);
        EXPECT_EQ(run.outcome, RunOutcome::ExtractFailed);
        return;
    }
    RestoreRun run = restore(path, disk, pastTheWalk());
    ASSERT_TRUE(run.facts.damage);
    EXPECT_EQ(run.facts.damage->record, damage.damaged);
    ASSERT_TRUE(run.refusal);
    EXPECT_EQ(run.refusal->key, "IDS_IMAGE_DAMAGED");
}

// Damage the walk cannot see, or an image changed after it: the restore meets it itself.
TEST_P(DamagedRestore, WritesTheRecordsBeforeTheFaultAndStops) {
    const GoodImage& good = goodImage();
    const Damage& damage = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string(damage.name) + ".img");
    writeFileBytes(path, damage.make(good));
    MemoryDisk disk(kDisk.bytes(), 512);
    disk.fillBytes(std::byte{0xEE});

    RestoreRun run = restore(path, disk, pastTheWalk());

    EXPECT_EQ(run.outcome, RunOutcome::ExtractFailed);
    const RecordingObserver& seen = run.harness->observer;
    EXPECT_EQ(seen.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0)}));
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Failed to extract"});
    EXPECT_EQ(seen.finished, 1);
    EXPECT_EQ(seen.summary.outcome, RunOutcome::ExtractFailed);
    EXPECT_TRUE(disk.flushed()) << "what was written is flushed";
    const std::uint64_t end = diskOffsetOf(damage.damaged);
    EXPECT_EQ(firstDifference(asString(disk.bytes()),
                              good.disk.substr(0, end) + std::string(kDisk.bytes() - end, '\xEE')),
              "");
    expectWrittenUpTo(disk, end);
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedRestore, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Images a disk with unreadable places, skip 0, into `path`.
RunOutcome imageWithHoles(const MemoryDisk& pattern, const std::vector<std::uint64_t>& unreadable, bool compress,
                          const std::string& path, RecordingObserver* seen = nullptr) {
    MemoryDisk source(kDisk.bytes(), 512);
    source.bytes() = pattern.bytes();
    for (auto sector : unreadable) source.addUnreadable(sector);
    EngineHarness h(kDisk);
    h.prepare(OperationKind::Image, source.handle(), platform::createImageFile(path), path);
    h.job.shape.image = compress ? engine::ImageKind::Compressed : engine::ImageKind::Raw;
    RunOutcome outcome = h.run();
    if (seen != nullptr) *seen = h.observer;
    return outcome;
}

// A unit with an unreadable sector keeps its place in a compressed image: its other sectors are
// read one by one, every later unit still lands where it belongs, and only the unreadable sectors
// restore as zeros, as from a raw image.
TEST(CompressedImage, UnreadableUnitsAreRecordsOfZeros) {
    MemoryDisk pattern(kDisk.bytes(), 512);
    pattern.fillPattern(21);
    const std::vector<std::uint64_t> unreadable{3 * 63 + 7, 990};  // a unit, and a tail sector
    TempDir dir;
    RecordingObserver seen;
    ASSERT_EQ(imageWithHoles(pattern, unreadable, true, dir.file("holes.img"), &seen), RunOutcome::Completed);
    EXPECT_EQ(seen.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0),
                                                   row(1, "IDS_FAIL_TO_READ", kProduct, 196),
                                                   row(2, "IDS_FAIL_TO_READ", kProduct, 990),
                                                   row(3, "IDS_COMPLETED_ERRORS", kProduct, 1000)}));
    EXPECT_EQ(seen.messages, std::vector<std::string>{"IDS_IMAGECOMPLETE_ERRORS"});
    ASSERT_EQ(imageWithHoles(pattern, unreadable, false, dir.file("holes.raw")), RunOutcome::Completed);

    std::string expected = asString(pattern.bytes());
    std::fill_n(expected.begin() + 196 * 512, 512, '\0');
    std::fill_n(expected.begin() + 990 * 512, 512, '\0');
    EXPECT_EQ(firstDifference(readFileBytes(dir.file("holes.raw")).substr(4), expected), "");

    MemoryDisk disk(kDisk.bytes(), 512);
    disk.fillBytes(std::byte{0xEE});
    RestoreRun run = restore(dir.file("holes.img"), disk);
    EXPECT_EQ(run.facts.records, kRecords);
    EXPECT_EQ(run.facts.dataBytes, kDisk.bytes());
    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ(firstDifference(asString(disk.bytes()), expected), "");
}

// A unit the ZIP library cannot deflate is stored; one it cannot pack at all ends the run.
TEST(CompressedImage, AUnitThatCannotBeDeflatedIsStored) {
    MemoryDisk source(kDisk.bytes(), 512);
    source.fillBytes(std::byte{0x5A});
    for (bool storeFails : {false, true}) {
        SCOPED_TRACE(storeFails ? "store fails too" : "store works");
        EngineHarness h(kDisk);
        const std::string path = h.dir.file("stored.img");
        h.prepare(OperationKind::Image, source.handle(), platform::createImageFile(path), path);
        h.job.shape.image = engine::ImageKind::Compressed;
        std::atomic<int> failedPacks{0};
        h.environment.packRecord = [&](std::span<const std::byte> unit, std::time_t at, engine::RecordMethod method,
                                       const engine::RecordPlace& place) -> std::optional<platform::ByteBuffer> {
            if (method == engine::RecordMethod::Deflate || storeFails) {
                ++failedPacks;
                return std::nullopt;
            }
            return engine::packRecord(unit, at, method, place);
        };
        RunOutcome outcome = h.run();
        EXPECT_GT(failedPacks, 0);
        if (storeFails) {
            EXPECT_EQ(outcome, RunOutcome::ImageIncomplete);
            EXPECT_EQ(h.observer.messages, std::vector<std::string>{"IDS_IMAGE_INCOMPLETE"});
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        ASSERT_EQ(outcome, RunOutcome::Completed);
        EXPECT_EQ(h.observer.rows.back(), row(1, "IDS_COMPLETED", kProduct, 1000));
        const std::string image = readFileBytes(path);
        EXPECT_EQ(get16(image, 4 + 4 + 8), 0u) << "the first record is stored";
        MemoryDisk disk(kDisk.bytes(), 512);
        ASSERT_EQ(restore(path, disk).outcome, RunOutcome::Completed);
        EXPECT_EQ(firstDifference(asString(disk.bytes()), std::string(kDisk.bytes(), '\x5A')), "");
    }
}

// The disk shrank after the plan: the records that fit are written, then the run fails.
TEST(CompressedRestore, DataPastTheEndOfTheDiskEndsTheRun) {
    const GoodImage& good = goodImage();
    TempDir dir;
    writeFileBytes(dir.file("good.img"), good.image);
    MemoryDisk disk(kDisk.bytes(), 512);
    disk.fillBytes(std::byte{0xEE});
    const std::uint64_t shrunk = diskOffsetOf(10) + 100;

    RestoreRun run = restore(dir.file("good.img"), disk, shrunkTo(shrunk));

    EXPECT_EQ(run.outcome, RunOutcome::PastDiskEnd);
    EXPECT_EQ(run.harness->observer.messages, std::vector<std::string>{"IDS_RESTORE_PAST_END"});
    EXPECT_EQ(run.harness->observer.rows.size(), 1u) << "no completion row";
    expectWrittenUpTo(disk, diskOffsetOf(10));
}

// Records of the largest units onto a slow disk: what is held at once is bounded in bytes.
TEST(CompressedRestore, BytesInFlightStayWithinTheBudget) {
    const Geometry large{8192 * 12, 8192, 512};  // twelve units of 4 MiB
    MemoryDisk source(large.bytes(), 512);
    source.fillPattern(31);  // incompressible: every record is as large as it gets
    EngineHarness imaging(large);
    const std::string path = imaging.dir.file("large.img");
    imaging.prepare(OperationKind::Image, source.handle(), platform::createImageFile(path), path);
    imaging.job.shape.image = engine::ImageKind::Compressed;
    ASSERT_EQ(imaging.run(), RunOutcome::Completed);

    MemoryDisk disk(large.bytes(), 512);
    disk.setWriteDelay(std::chrono::milliseconds(30));
    RestoreRun run = restore(path, disk, {}, large);

    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_TRUE(asString(disk.bytes()) == asString(source.bytes()));
    const std::size_t peak = run.harness->engine->state().peakBytesInFlight;
    EXPECT_GT(peak, 4u << 20);
    EXPECT_LE(peak, engine::RestoreLoop::kBytesInFlight);
}

}  // namespace
}  // namespace vesk::test
