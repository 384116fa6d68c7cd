// The map of the sectors a run could not copy, in the mapfile format of GNU ddrescue.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/DamageMap.h"
#include "platform/ImageFile.h"
#include "tests/engine/EngineHarness.h"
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
    const std::string text = map.mapfileText(100, 512, "/dev/sdz", noon);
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
    const std::string clean = whole.mapfileText(8, 4096, "disk", noon);
    EXPECT_EQ(clean.substr(clean.find("#      pos")), "#      pos        size  status\n0x00000000  0x00008000  +\n");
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
            // Unit 20 is read and fails; a skip range of 2 units fills it and unit 21, which is never read.
            source.addUnreadable(205);
            source.addUnreadable(995);  // the last unit, with nothing after it to fill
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
                  "0x00000000  0x00019000  +\n"   // sectors 0-199
                  "0x00019000  0x00001400  -\n"   // unit 20: 200-209
                  "0x0001A400  0x00001400  ?\n"   // unit 21: 210-219
                  "0x0001B800  0x00060400  +\n"   // 220-989
                  "0x0007BC00  0x00001400  -\n");  // the last unit: 990-999
    }
}

}  // namespace
}  // namespace vesk::test
