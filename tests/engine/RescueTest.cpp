// A clone or raw image of a failing disk gets every sector that can be read, reads a bad area as
// seldom as it can, and leaves a map that a later run goes on from. The risks: a good sector lost
// with its unit, a bad sector read again before the good areas are safe, a result that depends on
// the skip setting, and a resumed run that reads (or writes) what was already copied.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "engine/ImageFormat.h"
#include "engine/SectorStates.h"
#include "platform/ImageFile.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/MapfileLines.h"

namespace vesk::test {
namespace {

using engine::OperationKind;
using engine::RunOutcome;
using engine::SectorState;
using engine::SectorStates;

// One disk to rescue: its geometry, whether the run clones or makes an image, the sectors that
// never read, and the retry count handed to the job. With the default of 0 retries, each bad
// sector is expected to be read alone exactly once.
struct RescueCase {
    const char* name;
    Geometry geometry;
    OperationKind operation;
    std::vector<std::uint64_t> unreadable;
    int retries = 0;
};

// Lets gtest print a case by its name in test names and failure messages.
void PrintTo(const RescueCase& c, std::ostream* out) { *out << c.name; }

// Consecutive sectors starting at first. For example, band(5000, 400) gives sectors 5000 to 5399,
// and a count of 0 gives an empty list.
std::vector<std::uint64_t> band(std::uint64_t first, std::uint64_t count) {
    std::vector<std::uint64_t> sectors;
    for (std::uint64_t s = first; s < first + count; ++s) sectors.push_back(s);
    return sectors;
}

// Gives count sectors, step apart, starting at from. For example, scattered(30, 613, 100) gives
// 100, 713, 1326, and so on up to 100 + 29 * 613 = 17877.
std::vector<std::uint64_t> scattered(std::uint64_t count, std::uint64_t step, std::uint64_t from) {
    std::vector<std::uint64_t> sectors;
    for (std::uint64_t k = 0; k < count; ++k) sectors.push_back(from + k * step);
    return sectors;
}

// Serves both as the harness clock and as the time written into the map, so the map texts of
// separate runs can be compared as whole strings.
constexpr std::time_t kFixedTime = 1'700'000'000;

// What one run left: the copy's bytes, its rows and its map.
struct RescueResult {
    RunOutcome outcome = RunOutcome::Stopped;
    std::string copy;
    std::vector<RecordedRow> rows;
    std::string map;
    // Every read made on the source, in order. The test counts single-sector reads in it and
    // checks when they happen.
    std::vector<Transfer> reads;
};

// Runs one rescue from scratch on a fresh source and destination, so calls with different skip
// settings share no state. The destination is sized for the image header even for a clone. The
// copy is cut starting after the header for an image and starting at byte 0 for a clone, and both
// are g.bytes() long.
RescueResult rescue(const RescueCase& c, int skip) {
    const Geometry g = c.geometry;
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(21);
    for (auto sector : c.unreadable) source.addUnreadable(sector);
    MemoryDisk destination(g.bytes() + engine::kImageHeaderBytes, g.bytesPerSector);
    // Bad sectors are expected as '0' bytes or zero bytes, and neither is 0xEE. A bad sector the
    // run never writes therefore fails the comparison.
    destination.fillBytes(std::byte{0xEE});
    EngineHarness h(g);
    h.now = kFixedTime;
    h.prepare(c.operation, source.handle(), destination.handle());
    h.job.skipRange = skip;
    h.job.retryCount = c.retries;
    RescueResult result;
    result.outcome = h.run();
    const std::uint64_t offset = c.operation == OperationKind::Image ? engine::kImageHeaderBytes : 0;
    result.copy = destination.contents().substr(offset, g.bytes());
    result.rows = h.observer.rows;
    // Uses the same fixed time as h.now, so maps from runs with different skips can be compared
    // byte for byte.
    result.map = h.engine->mapText("source", kFixedTime);
    result.reads = source.reads();
    return result;
}

class Rescue : public testing::TestWithParam<RescueCase> {};

TEST_P(Rescue, CopiesEveryReadableSectorTheSameWayWhateverTheSkip) {
    const RescueCase& c = GetParam();
    const Geometry g = c.geometry;
    // A sorted set without duplicates, so the row and map checks below walk the bad sectors in
    // order.
    const std::set<std::uint64_t> bad(c.unreadable.begin(), c.unreadable.end());

    // The expected copy: the source, with the fill (a clone) or zeros (an image) on the bad sectors only.
    MemoryDisk reference(g.bytes(), g.bytesPerSector);
    reference.fillPattern(21);
    std::string expected = reference.contents();
    for (auto sector : bad)
        std::memset(expected.data() + sector * g.bytesPerSector, c.operation == OperationKind::Clone ? '0' : 0,
                    g.bytesPerSector);
    // One row per run of adjacent bad sectors, in sector order.
    std::vector<RecordedRow> rows{row(0, "IDS_STARTED", kProduct, 0)};
    for (auto sector : bad)
        if (!bad.count(sector - 1) || sector == 0)
            rows.push_back(row(static_cast<int>(rows.size()), "IDS_FAIL_TO_READ", kProduct, sector));
    // The closing row carries g.sectors, the total count, and it says errors only if any sector
    // was bad.
    rows.push_back(row(static_cast<int>(rows.size()), bad.empty() ? "IDS_COMPLETED" : "IDS_COMPLETED_ERRORS", kProduct,
                       g.sectors));

    std::optional<RescueResult> first;
    // Skips from 0 to 40 must all give the same copy, the same rows and the same map. Each map is
    // checked against the first run's map at the end of the loop.
    for (int skip : {0, 1, 3, 40}) {
        SCOPED_TRACE(testing::Message() << "skip " << skip);
        const RescueResult result = rescue(c, skip);
        ASSERT_EQ(result.outcome, RunOutcome::Completed);
        EXPECT_EQ(firstDifference(result.copy, expected), "");
        EXPECT_EQ(result.rows, rows);

        // The map marks exactly the bad sectors unreadable and everything else copied.
        std::set<std::uint64_t> mapped;
        std::uint64_t covered = 0;
        // Only '+' and '-' may remain after a completed run, and the lines must tile the disk with
        // no gap or overlap, starting at byte 0.
        for (const MapLine& line : mapRanges(result.map)) {
            ASSERT_TRUE(line.status == '+' || line.status == '-') << line.status;
            EXPECT_EQ(line.position, covered);
            covered = line.position + line.size;
            if (line.status == '-')
                for (std::uint64_t s = line.position / g.bytesPerSector; s < covered / g.bytesPerSector; ++s) mapped.insert(s);
        }
        EXPECT_EQ(covered, g.bytes());
        EXPECT_EQ(mapped, bad);

        // Each bad sector is read alone once, and once more per retry.
        for (auto sector : bad) {
            const auto alone = std::count_if(result.reads.begin(), result.reads.end(), [&](const Transfer& read) {
                return read.offset == sector * g.bytesPerSector && read.length == g.bytesPerSector;
            });
            EXPECT_EQ(alone, 1 + c.retries) << "sector " << sector;
        }
        // No sector of a failed unit is read alone before every good unit is copied.
        std::set<std::uint64_t> badUnits;
        // Sectors that fill whole units. With 1000 sectors of 63 per unit, 15 * 63 = 945, so
        // sectors 945 to 999 form the tail and are left out of the unit check.
        const std::uint64_t mainSectors = g.sectors / g.sectorsPerTrack * g.sectorsPerTrack;
        for (auto sector : bad)
            if (sector < mainSectors) badUnits.insert(sector / g.sectorsPerTrack);
        auto inBadUnit = [&](const Transfer& read) {
            const std::uint64_t sector = read.offset / g.bytesPerSector;
            return sector < mainSectors && badUnits.count(sector / g.sectorsPerTrack) > 0;
        };
        // firstAlone starts past the end, so if no single-sector read touches a bad unit, the
        // comparison cannot fail because of it.
        std::size_t lastGood = 0, firstAlone = result.reads.size();
        for (std::size_t i = 0; i < result.reads.size(); ++i) {
            const Transfer& read = result.reads[i];
            // A good read is one that succeeded, was at least a unit long and lay outside every
            // failed unit. lastGood keeps the index of the latest such read.
            if (read.ok && !inBadUnit(read) && read.length >= g.unitBytes()) lastGood = i;
            if (read.length == g.bytesPerSector && inBadUnit(read)) firstAlone = std::min(firstAlone, i);
        }
        // Cases whose bad sectors all lie in the tail, such as TailSectors (950, 951, 990 with the
        // main pass ending at 944), have no bad units, so this check is skipped for them.
        if (!badUnits.empty()) {
            EXPECT_LT(lastGood, firstAlone);
        }

        if (!first) {
            first = result;
        } else {
            // The map, not only the copy, must be independent of the skip setting.
            EXPECT_EQ(result.map, first->map) << "the map depends on the skip";
        }
    }
}

// Geometries whose sector count is not a multiple of the unit size leave a tail. For example, 4096
// / 63 gives 65 whole units covering 4095 sectors, so LoneTailSector's tail is sector 4095 alone.
// Likewise, 3000 / 255 gives 11 units, and LargeUnits' sector 2999 falls in its tail of 2805 to
// 2999.
INSTANTIATE_TEST_SUITE_P(
    Disks, Rescue,
    testing::Values(
        RescueCase{"ScatteredClone", {20000, 63, 512}, OperationKind::Clone, scattered(30, 613, 100)},
        RescueCase{"ScatteredImage", {20000, 63, 512}, OperationKind::Image, scattered(30, 613, 100)},
        RescueCase{"BandClone", {20000, 63, 512}, OperationKind::Clone, band(5000, 400)},
        RescueCase{"BandImage", {20000, 63, 512}, OperationKind::Image, band(5000, 400)},
        RescueCase{"FirstAndLastSector", {1000, 63, 512}, OperationKind::Image, {0, 999}},
        RescueCase{"FirstAndLastOfTheMainPass", {1000, 63, 512}, OperationKind::Clone, {0, 944}},
        RescueCase{"AcrossAUnitBoundary", {1000, 63, 512}, OperationKind::Clone, {61, 62, 63, 64}},
        RescueCase{"TailSectors", {1000, 63, 512}, OperationKind::Clone, {950, 951, 990}},
        // A tail of one sector is a batch of one: its failed read is not made twice.
        RescueCase{"LoneTailSector", {4096, 63, 4096}, OperationKind::Image, {100, 4095}},
        RescueCase{"FourKSectors", {3000, 63, 4096}, OperationKind::Image, {10, 700, 701, 2500}},
        RescueCase{"LargeUnits", {3000, 255, 4096}, OperationKind::Clone, {300, 301, 1000, 2999}},
        RescueCase{"WithRetries", {2000, 63, 512}, OperationKind::Clone, {70, 71, 72, 500}, 2},
        RescueCase{"SoundDisk", {2000, 63, 512}, OperationKind::Image, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that asks the run to stop once `stopWhen` says so of a transfer.
class StoppingDisk final : public platform::IoHandle {
public:
    using Rule = std::function<bool(std::uint64_t offset, std::uint64_t bytes, bool write)>;
    // Wraps another handle and owns it. The checkpoint is held by reference, so it must outlive
    // this disk.
    StoppingDisk(std::unique_ptr<platform::IoHandle> inner, engine::Checkpoint& checkpoint, Rule stopWhen)
        : inner_(std::move(inner)), checkpoint_(checkpoint), stopWhen_(std::move(stopWhen)) {}
    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override {
        // The stop is asked for before the read, but the read is still passed on and its result
        // returned.
        if (stopWhen_(offset, buffer.size(), false)) checkpoint_.requestStop();
        return inner_->readAt(offset, buffer);
    }
    platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override {
        // The write is made first, so a stop asked for by the rule comes only after the counted
        // bytes reach the inner disk.
        auto result = inner_->writeAt(offset, data);
        if (stopWhen_(offset, data.size(), true)) checkpoint_.requestStop();
        return result;
    }
    platform::IoResult size(std::uint64_t& bytes) override { return inner_->size(bytes); }
    platform::IoResult flush() override { return inner_->flush(); }

private:
    std::unique_ptr<platform::IoHandle> inner_;
    engine::Checkpoint& checkpoint_;
    Rule stopWhen_;
};

// Stops once `bytes` have been written.
StoppingDisk::Rule afterWriting(std::uint64_t bytes) {
    // The counter lives in the mutable lambda. Reads add nothing to it, but once the total is
    // reached every later read or write also returns true, so the stop request is repeated.
    return [bytes, written = std::uint64_t{0}](std::uint64_t, std::uint64_t length, bool write) mutable {
        if (write) written += length;
        return written >= bytes;
    };
}

// Where to stop, given as bytes written to the destination, for a clone or an image run with the
// given retry count.
struct ResumeCase {
    const char* name;
    OperationKind operation;
    std::uint64_t stopAfterWritten;
    int retries;
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class Resume : public testing::TestWithParam<ResumeCase> {};

// A run stopped midway and gone on with from its map gives the bytes of a run never stopped, and
// the second run reads nothing the first one copied.
TEST_P(Resume, FromTheMapOfAStoppedRunGivesTheSameBytesAndReadsNothingTwice) {
    const ResumeCase& c = GetParam();
    // 20000 sectors with 63 per unit and 512 bytes each. The 12 scattered sectors (50, 1251, and
    // so on up to 13261) do not meet the band 9000 to 9149, so 162 sectors are unreadable.
    const Geometry g{20000, 63, 512};
    const auto bad = scattered(12, 1201, 50);
    const auto badBand = band(9000, 150);
    const RescueCase whole{"whole", g, c.operation, [&] {
                               auto all = bad;
                               all.insert(all.end(), badBand.begin(), badBand.end());
                               return all;
                           }(),
                           c.retries};
    // Skip 2 matches the skip given to the stopped and resumed runs below, so the copy and map of
    // an unbroken run are the reference.
    const RescueResult uninterrupted = rescue(whole, 2);
    ASSERT_EQ(uninterrupted.outcome, RunOutcome::Completed);

    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(21);
    for (auto sector : whole.unreadable) source.addUnreadable(sector);
    MemoryDisk destination(g.bytes() + engine::kImageHeaderBytes, g.bytesPerSector);
    destination.fillBytes(std::byte{0xEE});

    EngineHarness stopped(g);
    stopped.prepare(c.operation, source.handle(), destination.handle());
    // Replaces the destination with a wrapper around it, so writes still reach the same memory
    // disk while they are counted.
    stopped.job.destinationHandle = std::make_unique<StoppingDisk>(std::move(stopped.job.destinationHandle),
                                                                   stopped.checkpoint, afterWriting(c.stopAfterWritten));
    stopped.job.skipRange = 2;
    stopped.job.retryCount = c.retries;
    ASSERT_EQ(stopped.run(), RunOutcome::Stopped);
    // The map is parsed back as the resumed run would take it, and the parse problem is shown if
    // it fails.
    const std::string map = stopped.engine->mapText("source", 0);
    std::string problem;
    auto states = SectorStates::fromMapfile(map, g.bytesPerSector, g.sectors, &problem);
    ASSERT_TRUE(states) << problem;
    // The stop must come after some copying and before all 19838 good sectors are finished.
    // Otherwise the test would prove nothing about resuming.
    ASSERT_GT(states->count(SectorState::Finished), 0u);
    ASSERT_LT(states->count(SectorState::Finished), g.sectors - whole.unreadable.size()) << "the stop came too late";
    // Both runs read the same source disk, so reads from this index onward belong to the resumed
    // run alone.
    const std::size_t readsBefore = source.reads().size();

    EngineHarness resumed(g);
    resumed.prepare(c.operation, source.handle(), destination.handle());
    resumed.job.skipRange = 2;
    resumed.job.retryCount = c.retries;
    // The resumed run gets a copy of the parsed states, so states stays unchanged for the check at
    // the end.
    resumed.job.resumeFrom = std::make_shared<SectorStates>(*states);
    ASSERT_EQ(resumed.run(), RunOutcome::Completed);

    const std::uint64_t offset = c.operation == OperationKind::Image ? engine::kImageHeaderBytes : 0;
    EXPECT_EQ(firstDifference(destination.contents().substr(offset, g.bytes()), uninterrupted.copy), "");
    // The finished map must match the unbroken run's map exactly. Both use kFixedTime, while the
    // stopped run's map used 0.
    EXPECT_EQ(resumed.engine->mapText("source", kFixedTime), uninterrupted.map);
    const auto reads = source.reads();
    // Each read of the resumed run is spread over the sectors it covers, and none of them may have
    // been Finished when the first run stopped.
    for (std::size_t i = readsBefore; i < reads.size(); ++i) {
        const std::uint64_t first = reads[i].offset / g.bytesPerSector;
        for (std::uint64_t s = first; s < first + reads[i].length / g.bytesPerSector; ++s)
            ASSERT_NE(states->at(s), SectorState::Finished) << "sector " << s << " was copied and read again";
    }
}

// 1u << 20 bytes is 2048 sectors of 512 bytes, 5u << 20 bytes is 10240 sectors' worth, and 19200 *
// 512 bytes is 19200 sectors' worth.
INSTANTIATE_TEST_SUITE_P(Stops, Resume,
                         testing::Values(ResumeCase{"CloneEarly", OperationKind::Clone, 1u << 20, 0},
                                         // phase one writes about 18,990 sectors; trimming follows
                                         ResumeCase{"CloneInTheLaterPasses", OperationKind::Clone, 19200 * 512, 1},
                                         ResumeCase{"ImageHalfway", OperationKind::Image, 5u << 20, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A raw image stopped with a map asked for stays under its name, with the map beside it saying
// what it lacks; without a map it goes, as any unfinished image.
TEST(Resume, AStoppedRawImageIsKeptOnlyWithAMap) {
    const Geometry g{20000, 63, 512};
    for (bool withMap : {true, false}) {
        SCOPED_TRACE(withMap ? "with a map" : "without a map");
        MemoryDisk source(g.bytes(), g.bytesPerSector);
        source.fillPattern(4);
        source.addUnreadable(5000);
        EngineHarness h(g);
        const std::string image = h.dir.file("disk.img");
        const std::string journal = h.dir.file("run.map");
        // The image is created as a real file under the harness directory. The source passed here
        // is null and is replaced below by the stopping wrapper.
        h.prepare(OperationKind::Image, nullptr, platform::createImageFile(image), image);
        // Stopped as the first pass ends and trimming begins.
        h.job.sourceHandle = std::make_unique<StoppingDisk>(
            source.handle(), h.checkpoint, [](std::uint64_t, std::uint64_t bytes, bool) { return bytes == 512; });
        h.job.sourceDetail = "source";
        h.job.destinationDetail = image;
        if (withMap) h.job.mapJournalPaths = {journal};
        // The rule fires on the first 512-byte read, so the stop is asked for just before the
        // first single-sector read on the 512-byte disk.
        ASSERT_EQ(h.run(), RunOutcome::Stopped);

        // The image and the damage map beside it must both exist with a journal path, and both
        // must be gone without one.
        EXPECT_EQ(std::filesystem::exists(image), withMap);
        EXPECT_EQ(std::filesystem::exists(engine::TransferEngine::damageMapPathFor(image)), withMap);
        if (!withMap) continue;
        const std::string saved = readFileBytes(journal);
        auto states = SectorStates::fromMapfile(saved, g.bytesPerSector, g.sectors);
        ASSERT_TRUE(states);
        // The saved map names the image as its destination, so a later run can match it to the
        // file.
        EXPECT_EQ(SectorStates::identityOf(saved).destination, image);
        // Everything the map calls copied is in the image.
        const std::string bytes = readFileBytes(image);
        // Each Finished run of the map is compared with the source's own bytes for the same
        // sectors.
        for (const auto& run : states->runs(SectorState::Finished))
            EXPECT_EQ(firstDifference(bytes.substr(4 + run.first * 512, run.count * 512), source.sectorBytes(run.first, run.count)), "");
        // The first pass is done; the failed unit (sectors 4977-5039) waits for trimming.
        EXPECT_GE(states->count(SectorState::Finished), g.sectors - 63);
        EXPECT_EQ(states->at(5000), SectorState::NonTrimmed);
    }
}

// "Retry unreadable sectors" after a run: a new run from the finished one's map reads those
// sectors only, and copies the one that now reads.
TEST(RetryUnreadable, ReadsOnlyTheUnreadableSectorsAgain) {
    const Geometry g{2000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(8);
    source.setCountedReadLimit(g.bytesPerSector);
    source.addWeak(700, 1);  // reads on its second try alone
    source.addUnreadable(1500);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness first(g);
    first.prepare(OperationKind::Clone, source.handle(), destination.handle());
    ASSERT_EQ(first.run(), RunOutcome::Completed);
    // The states left by the finished run, given as the set of unreadable sectors to try again.
    // Here that set is sectors 700 and 1500, each one sector long.
    auto retry = first.engine->unreadableToRetry();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->runs(SectorState::Bad), (std::vector<engine::SectorRun>{{700, 1, SectorState::Bad},
                                                                               {1500, 1, SectorState::Bad}}));
    const std::size_t readsBefore = source.reads().size();

    EngineHarness again(g);
    again.prepare(OperationKind::Clone, source.handle(), destination.handle());
    // The retry states are used as a resume map, so only the sectors marked Bad are left to read.
    again.job.resumeFrom = retry;
    again.job.retryCount = 1;
    ASSERT_EQ(again.run(), RunOutcome::Completed);

    const auto reads = source.reads();
    std::vector<std::uint64_t> readSectors;
    for (std::size_t i = readsBefore; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].length, g.bytesPerSector);
        readSectors.push_back(reads[i].offset / g.bytesPerSector);
    }
    // Every read of the second run is one sector long, and the list holds each retried sector
    // exactly once, in sector order.
    EXPECT_EQ(readSectors, (std::vector<std::uint64_t>{700, 1500}));
    EXPECT_EQ(destination.sectorBytes(700), source.sectorBytes(700));
    // Sector 700 now reads, so it gets no row. Only 1500 is reported, and the closing row carries
    // the 2000 sectors.
    EXPECT_EQ(again.observer.rows, (std::vector<RecordedRow>{row(0, "IDS_STARTED", kProduct, 0),
                                                             row(1, "IDS_FAIL_TO_READ", kProduct, 1500),
                                                             row(2, "IDS_COMPLETED_ERRORS", kProduct, 2000)}));
    auto left = again.engine->unreadableToRetry();
    ASSERT_TRUE(left);
    // Only sector 1500 is left for another retry.
    EXPECT_EQ(left->count(SectorState::Bad), 1u);
}

TEST(SectorStates, KeepsNeighboursOfOneStateJoinedWhateverTheOrder) {
    struct Step {
        std::uint64_t first, count;
        SectorState state;
    };
    // Steps 0, 1 and 3 meet to cover sectors 0 to 19. Step 4 marks sector 22 inside the Bad range
    // 20 to 24, and step 5 covers only 90 to 99 of its 50 sectors because the disk has 100.
    const std::vector<Step> steps{{10, 5, SectorState::Finished}, {0, 10, SectorState::Finished},
                                  {20, 5, SectorState::Bad},      {15, 5, SectorState::Finished},
                                  {22, 1, SectorState::Finished}, {90, 50, SectorState::NonTrimmed}};
    // std::next_permutation starting from the sorted order visits all 720 orders of the six steps.
    std::vector<std::size_t> order{0, 1, 2, 3, 4, 5};
    std::optional<std::vector<engine::SectorRun>> first;
    do {
        SectorStates states(100);
        for (auto k : order) states.set(steps[k].first, steps[k].count, steps[k].state);
        if (order == std::vector<std::size_t>{0, 1, 2, 3, 4, 5}) {
            // In the listed order, step 4 splits the Bad range into 20 to 21 and 23 to 24. Sectors
            // 25 to 89 keep the NonTried state that a new SectorStates has.
            EXPECT_EQ(states.runs(), (std::vector<engine::SectorRun>{{0, 20, SectorState::Finished},
                                                                    {20, 2, SectorState::Bad},
                                                                    {22, 1, SectorState::Finished},
                                                                    {23, 2, SectorState::Bad},
                                                                    {25, 65, SectorState::NonTried},
                                                                    {90, 10, SectorState::NonTrimmed}}));
        }
        // The order only matters where steps overlap (4 after 2): compare orders that keep it.
        const bool overlapKept = std::find(order.begin(), order.end(), 2) < std::find(order.begin(), order.end(), 4);
        // Orders that put step 4 before step 2 let the Bad range overwrite sector 22, so they are
        // left out. That keeps 360 orders to compare.
        if (!overlapKept) continue;
        if (!first) {
            // The first order that keeps the overlap gives the runs that every later kept order
            // must equal.
            first = states.runs();
        } else {
            EXPECT_EQ(states.runs(), *first);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SectorStates, ReadsDdrescueMapsAndRefusesWhatIsNoMap) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<engine::SectorRun>> runs;  // none: refused
    } cases[] = {
        {"DdrescueWithPass", "# Mapfile. Created by GNU ddrescue version 1.27\n# Command line: ddrescue -d /dev/loop0 out map\n"
                             "0x00000400     ?               2\n#      pos        size  status\n"
                             "0x00000000  0x00000400  +\n0x00000400  0x00000200  *\n0x00000600  0x00000200  /\n"
                             "0x00000800  0x00000200  -\n0x00000A00  0x00000600  ?\n",
         std::vector<engine::SectorRun>{{0, 2, SectorState::Finished}, {2, 1, SectorState::NonTrimmed},
                                        {3, 1, SectorState::NonScraped}, {4, 1, SectorState::Bad},
                                        {5, 3, SectorState::NonTried}}},
        // A sector copied only in part is not copied.
        {"UnalignedRun", "0 +\n0x0 0x300 +\n0x300 0x100 -\n0x400 0x400 +\n",
         std::vector<engine::SectorRun>{{0, 1, SectorState::Finished}, {1, 1, SectorState::Bad},
                                        {2, 2, SectorState::Finished}, {4, 4, SectorState::NonTried}}},
        {"PastTheSource", "0 +\n0x0 0x1200 +\n", std::nullopt},
        {"NoPositionLine", "# only comments\n", std::nullopt},
        {"UnknownStatus", "0 +\n0x0 0x200 x\n", std::nullopt},
        {"NotANumber", "0 +\n0xZZ 0x200 +\n", std::nullopt},
    };
    // Each text is read as a map of 8 sectors of 512 bytes. In the first case, 0x400 bytes of +
    // make sectors 0 and 1 Finished, then *, /, - and ? give NonTrimmed, NonScraped, Bad and
    // NonTried. In UnalignedRun, sector 1 is shared by a + range and a - range and becomes Bad,
    // while sectors 4 to 7, which no line covers, stay NonTried. PastTheSource ends at 0x1200,
    // which is 9 sectors.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        auto states = SectorStates::fromMapfile(c.text, 512, 8, &problem);
        ASSERT_EQ(states.has_value(), c.runs.has_value()) << problem;
        if (!states) {
            // A refused text must always come with a reason in problem.
            EXPECT_FALSE(problem.empty());
            continue;
        }
        EXPECT_EQ(states->runs(), *c.runs);
        // Our own text of it reads back the same.
        auto again = SectorStates::fromMapfile(states->mapfileText(512, {"a", "b"}, 0), 512, 8);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->runs(), states->runs());
    }
}

}  // namespace
}  // namespace vesk::test
