// The map of the sectors a run could not copy, in the mapfile format of GNU ddrescue.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/DamageMap.h"
#include "platform/ImageFile.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/MapfileLines.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using engine::SectorDamage;

// Checked by hand: 100 sectors of 512 bytes; positions and sizes in bytes, in hexadecimal.
TEST(DamageMap, RangesCoverTheWholeSourceWithTheirStatus) {
    engine::DamageMap map;
    map.add(10, 5, SectorDamage::Unreadable);
    map.add(15, 5, SectorDamage::Unreadable);  // joins the range before it
    map.add(20, 20, SectorDamage::FilledUnread);
    map.add(60, 3, SectorDamage::Unreadable);
    map.add(99, 1, SectorDamage::Unreadable);
    const std::time_t noon = 1600000000;
    const std::string text = map.mapfileText(100, 100, 512, "/dev/sdz", noon);
    const std::string ranges = text.substr(text.find("#      pos"));
    EXPECT_EQ(ranges,
              "#      pos        size  status\n"
              "0x00000000  0x00001400  +\n"   // sectors 0-9
              "0x00001400  0x00001400  -\n"   // 10-19: read, and failed
              "0x00002800  0x00002800  ?\n"   // 20-39: filled, never read
              "0x00005000  0x00002800  +\n"   // 40-59
              "0x00007800  0x00000600  -\n"   // 60-62
              "0x00007E00  0x00004800  +\n"   // 63-98
              "0x0000C600  0x00000200  -\n");  // 99
    EXPECT_EQ(text.rfind("# Mapfile.", 0), 0u);
    EXPECT_NE(text.find("# Source: /dev/sdz\n"), std::string::npos);
    EXPECT_NE(text.find("# current_pos  current_status  current_pass\n0x00000000     +               1\n"),
              std::string::npos);

    engine::DamageMap whole;
    EXPECT_TRUE(whole.empty());
    const std::string clean = whole.mapfileText(8, 8, 4096, "disk", noon);
    EXPECT_EQ(clean.substr(clean.find("#      pos")), "#      pos        size  status\n0x00000000  0x00008000  +\n");
}

// A run that ended early: what it never reached is not tried ('?'), and the current position says
// where it stopped. Damage named past that point was never written and stays out.
TEST(DamageMap, ARunThatEndedEarlyMarksWhatItDidNotReachAsNotTried) {
    engine::DamageMap map;
    map.add(10, 10, SectorDamage::Unreadable);
    map.add(20, 20, SectorDamage::FilledUnread);
    map.add(60, 3, SectorDamage::Unreadable);
    struct Case {
        std::uint64_t reached;
        const char* current;
        const char* ranges;
    } cases[] = {
        {0, "0x00000000     ?", "0x00000000  0x0000C800  ?\n"},
        {5, "0x00000A00     ?", "0x00000000  0x00000A00  +\n0x00000A00  0x0000BE00  ?\n"},
        // Inside the unreadable range: only what was reached of it is named.
        {15, "0x00001E00     ?", "0x00000000  0x00001400  +\n0x00001400  0x00000A00  -\n0x00001E00  0x0000AA00  ?\n"},
        // Inside the filled range: filled and not reached are one '?' line.
        {30, "0x00003C00     ?", "0x00000000  0x00001400  +\n0x00001400  0x00001400  -\n0x00002800  0x0000A000  ?\n"},
        {99, "0x0000C600     ?",
         "0x00000000  0x00001400  +\n0x00001400  0x00001400  -\n0x00002800  0x00002800  ?\n"
         "0x00005000  0x00002800  +\n0x00007800  0x00000600  -\n0x00007E00  0x00004800  +\n"
         "0x0000C600  0x00000200  ?\n"},
        {100, "0x00000000     +",
         "0x00000000  0x00001400  +\n0x00001400  0x00001400  -\n0x00002800  0x00002800  ?\n"
         "0x00005000  0x00002800  +\n0x00007800  0x00000600  -\n0x00007E00  0x00004A00  +\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reached);
        const std::string text = map.mapfileText(100, c.reached, 512, "/dev/sdz", 1600000000);
        EXPECT_NE(text.find(std::string("# current_pos  current_status  current_pass\n") + c.current +
                            "               1\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.substr(text.find("#      pos")), std::string("#      pos        size  status\n") + c.ranges);
    }
}

// A clone stopped midway: the map says copied exactly what reached the destination, and not
// tried all that did not.
TEST(DamageMap, AStoppedCloneMapsWhereTheCopyStopped) {
    const Geometry g{40000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(21);
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    destination.fillBytes(std::byte{0xEE});
    destination.setWriteDelay(std::chrono::milliseconds(2));
    EngineHarness h(g);
    h.prepare(engine::OperationKind::Clone, source.handle(), destination.handle());
    engine::RunOutcome outcome = engine::RunOutcome::Completed;
    std::thread worker([&] { outcome = h.run(); });
    while (destination.writes().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    h.checkpoint.requestStop();
    worker.join();
    ASSERT_EQ(outcome, engine::RunOutcome::Stopped);

    std::uint64_t current = 0;
    const auto ranges = mapRanges(h.engine->mapText("memory-source", h.now), &current);
    ASSERT_EQ(ranges.size(), 2u) << h.engine->mapText("memory-source", h.now);
    const std::uint64_t stoppedAt = ranges[1].position;
    EXPECT_EQ(ranges[0].position, 0u);
    EXPECT_EQ(ranges[0].status, '+');
    EXPECT_EQ(ranges[1].status, '?');
    EXPECT_EQ(ranges[0].size, stoppedAt);
    EXPECT_EQ(ranges[1].size, g.bytes() - stoppedAt) << "the map covers the whole source";
    EXPECT_EQ(current, stoppedAt);
    ASSERT_GT(stoppedAt, 0u);
    ASSERT_LT(stoppedAt, g.bytes());
    const std::uint64_t copied = stoppedAt / g.bytesPerSector;
    EXPECT_EQ(firstDifference(destination.sectorBytes(0, copied), source.sectorBytes(0, copied)), "");
    EXPECT_EQ(destination.sectorBytes(copied, g.sectors - copied), std::string((g.sectors - copied) * 512, '\xEE'))
        << "nothing past the map's copied range was written";
}

// The map of a compressed restore is of the data its records hold, not of its file's bytes.
TEST(DamageMap, TheMapOfACompressedRestoreCoversTheImagesData) {
    const Geometry g{1000, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(22);
    TempDir dir;
    const std::string image = dir.file("disk.img");
    {
        EngineHarness imaging(g);
        imaging.prepare(engine::OperationKind::Image, source.handle(), platform::createImageFile(image), image);
        imaging.job.shape.image = engine::ImageKind::Compressed;
        ASSERT_EQ(imaging.run(), engine::RunOutcome::Completed);
    }
    MemoryDisk destination(g.bytes(), g.bytesPerSector);
    EngineHarness h(g);
    h.prepare(engine::OperationKind::Restore, platform::openImageFile(image), destination.handle(), image);
    ASSERT_EQ(h.facts.kind, engine::ImageKind::Compressed);
    ASSERT_NE(h.facts.fileBytes, g.bytes());
    ASSERT_EQ(h.run(), engine::RunOutcome::Completed);

    const auto ranges = mapRanges(h.engine->mapText("memory.img", h.now));
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].position, 0u);
    EXPECT_EQ(ranges[0].size, g.bytes());
    EXPECT_EQ(ranges[0].status, '+');
}

// An image of a disk with holes leaves the map beside it; a run without holes leaves none.
TEST(DamageMap, AnImageOfADiskWithUnreadableSectorsLeavesItsMapBesideIt) {
    for (bool holes : {false, true}) {
        SCOPED_TRACE(holes ? "holes" : "no holes");
        const Geometry geometry{1000, 10, 512};
        TempDir dir;
        MemoryDisk source(geometry.bytes(), 512);
        source.fillPattern(3);
        source.setCountedReadLimit(geometry.unitBytes());
        if (holes) {
            // Unit 20 fails and unit 21 is skipped; both are read again later, sector by sector.
            source.addUnreadable(205);
            source.addUnreadable(995);  // in the last unit, with nothing after it to skip
        }
        EngineHarness harness(geometry);
        const std::string image = dir.file("disk.img");
        harness.prepare(engine::OperationKind::Image, source.handle(), platform::createImageFile(image), image);
        harness.job.skipRange = 2;
        ASSERT_EQ(harness.run(), engine::RunOutcome::Completed);
        const std::string mapPath = engine::TransferEngine::damageMapPathFor(image);
        if (!holes) {
            EXPECT_FALSE(std::filesystem::exists(mapPath));
            continue;
        }
        const std::string text = readFileBytes(mapPath);
        EXPECT_EQ(text.substr(text.find("#      pos")),
                  "#      pos        size  status\n"
                  "0x00000000  0x00019A00  +\n"   // sectors 0-204
                  "0x00019A00  0x00000200  -\n"   // 205 alone, not its unit
                  "0x00019C00  0x00062A00  +\n"   // 206-994
                  "0x0007C600  0x00000200  -\n"   // 995
                  "0x0007C800  0x00000800  +\n");  // 996-999
    }
}

}  // namespace
}  // namespace vesk::test
