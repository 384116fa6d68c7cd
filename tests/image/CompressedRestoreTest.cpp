// The restore of compressed images, good and damaged. Each damaged image is a good one with one
// fault; the restore must write every record before the fault, not the damaged record, nothing
// after it, and stop with "Failed to extract".

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/ChunkRecord.h"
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
    // The image with record `k` replaced by `archive`.
    std::string withRecord(std::size_t k, const std::string& archive) const {
        std::string field;
        put32(field, static_cast<std::uint32_t>(archive.size()));
        return image.substr(0, records[k].position) + field + archive +
               image.substr(records[k].position + 4 + records[k].length);
    }
};

const GoodImage& goodImage() {
    static const GoodImage good = [] {
        GoodImage made;
        MemoryDisk source(kDisk.bytes(), kDisk.bytesPerSector);
        source.fillPattern(11);
        EngineHarness h(kDisk);
        const std::string path = h.dir.file("good.img");
        h.prepare(OperationKind::Image, source.handle(), platform::createImageFile(path));
        h.job.compressImage = 1;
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
    std::uint64_t imageBytes;
};

// Restores the image file at `path` as vesk-cli would prepare it, onto `disk`.
RestoreRun restore(const std::string& path, MemoryDisk& disk) {
    RestoreRun run{std::make_unique<EngineHarness>(kDisk), RunOutcome::Stopped, 0};
    engine::TransferJob& job = run.harness->job;
    job.operationKind = OperationKind::Restore;
    job.bytesPerSector = kDisk.bytesPerSector;
    job.sectorsPerTrack = kDisk.sectorsPerTrack;
    auto image = platform::openImageFile(path);
    if (!image || !image->size(run.imageBytes)) throw std::runtime_error("cannot open " + path);
    std::byte header[4];
    if (!image->readAt(0, header)) throw std::runtime_error("cannot read " + path);
    engine::applyImageHeaderWord(job, engine::loadLittleEndian32(header));
    engine::computeRestoreCounts(job, run.imageBytes);
    job.sourceHandle = std::move(image);
    job.destinationHandle = disk.handle();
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
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
    EXPECT_EQ(seen.progress.back(), 1000u);
    EXPECT_EQ(std::count(seen.progress.begin(), seen.progress.end(), 1000u), 1) << "1000 before the last record";
}

TEST(CompressedRestore, HeaderOnlyImageCompletesAtOnce) {
    TempDir dir;
    writeFileBytes(dir.file("empty.img"), std::string("\xF3\x2B\x00\x00", 4));
    MemoryDisk disk(4096, 512);

    RestoreRun run = restore(dir.file("empty.img"), disk);

    EXPECT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ(run.harness->observer.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0),
                                                                    row(1, "IDS_COMPLETED", kProduct, 0)}));
    EXPECT_EQ(run.harness->observer.messages, std::vector<std::string>{"IDS_RESTORECOMPLETE"});
    EXPECT_TRUE(disk.writes().empty());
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
    EXPECT_EQ(run.harness->observer.progress, std::vector<std::uint32_t>{1000});
}

std::string withLength(std::string image, const Record& record, std::uint32_t length) {
    set32(image, record.position, length);
    return image;
}

struct Damage {
    const char* name;
    std::size_t damaged;  // the first record that must not be written
    std::function<std::string(const GoodImage&)> make;
};

const Damage kDamages[] = {
    {"ArchiveCutShort", 15,
     [](const GoodImage& g) { return g.image.substr(0, g.records[15].position + 4 + g.records[15].length / 2); }},
    {"LengthFieldCutShort", 40, [](const GoodImage& g) { return g.image.substr(0, g.records[40].position + 2); }},
    {"PartialLengthFieldAfterTheLastRecord", kRecords,
     [](const GoodImage& g) { return g.image + std::string("\x01\x00\x00", 3); }},
    {"LengthOneBytePastTheEnd", 1,
     [](const GoodImage& g) {
         const Record& r = g.records[1];
         return withLength(g.image, r, static_cast<std::uint32_t>(g.image.size() - r.position - 4 + 1));
     }},
    {"HugeLength", 1, [](const GoodImage& g) { return withLength(g.image, g.records[1], 0xFFFFFFFF); }},
    {"LongerThanTheLargestRecord", 69,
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
    {"ZipBomb", 2,
     [](const GoodImage& g) {
         const std::string bomb(engine::kMaxUnitBytes + 1, '\0');
         return g.withRecord(2, zipArchive(bomb));
     }},
    {"ZipBombUnderstatingItsSize", 2,
     [](const GoodImage& g) {
         const std::string bomb(engine::kMaxUnitBytes + 1, '\0');
         return g.withRecord(2, zipArchive(deflateRaw(bomb), crcOf(bomb), 32256));
     }},
    {"CrcMismatch", 16,
     [](const GoodImage& g) {
         // The sectors are incompressible, so the entry is stored: a flipped byte in it
         // leaves a valid deflate stream and only the CRC-32 can tell.
         std::string archive = g.archive(16);
         const std::size_t directory = get32(archive, archive.size() - 22 + 16);
         if (get32(archive, directory + 20) <= get32(archive, directory + 24))
             throw std::runtime_error("the record should be stored, not shrunk");
         archive[30 + get16(archive, 26) + get16(archive, 28) + 100] ^= 0x01;
         return g.withRecord(16, archive);
     }},
    {"NotAnArchive", 3,
     [](const GoodImage& g) { return g.withRecord(3, std::string(g.records[3].length, 'x')); }},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedRestore : public testing::TestWithParam<Damage> {};

TEST_P(DamagedRestore, WritesTheRecordsBeforeTheFaultAndStops) {
    const GoodImage& good = goodImage();
    const Damage& damage = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string(damage.name) + ".img");
    writeFileBytes(path, damage.make(good));
    MemoryDisk disk(kDisk.bytes(), 512);
    disk.fillBytes(std::byte{0xEE});

    RestoreRun run = restore(path, disk);

    EXPECT_EQ(run.outcome, RunOutcome::ExtractFailed);
    const RecordingObserver& seen = run.harness->observer;
    EXPECT_EQ(seen.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0)}));
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Failed to extract"});
    EXPECT_EQ(seen.finished, 0);
    const std::uint64_t end = diskOffsetOf(damage.damaged);
    EXPECT_EQ(firstDifference(asString(disk.bytes()),
                              good.disk.substr(0, end) + std::string(kDisk.bytes() - end, '\xEE')),
              "");
    expectWrittenUpTo(disk, end);
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedRestore, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
