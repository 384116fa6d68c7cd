// Turning what the system says into the disk list: which entries are disks, their names, labels,
// serial numbers, sizes and sector counts.

#include <gtest/gtest.h>

#include <algorithm>

#include "disks/Enumeration.h"
#include "disks/LinuxDiskFacts.h"
#include "tests/disks/FakeDiskFacts.h"

namespace vesk::test {
namespace {

// Builds an entry whose device node is "/dev/" followed by the name. Every other field defaults to
// empty, so each case below sets only what it is about.
platform::BlockDeviceEntry entry(std::string name, std::string backing = {}, std::string sysfsModel = {},
                                 std::string sysfsSerial = {}, std::map<std::string, std::string> udev = {},
                                 std::string driver = {}) {
    platform::BlockDeviceEntry e;
    // The name is copied rather than moved because the next line still reads it to form the device
    // node.
    e.name = name;
    e.deviceNode = "/dev/" + name;
    e.loopBackingFile = std::move(backing);
    e.sysfsModel = std::move(sysfsModel);
    e.sysfsSerial = std::move(sysfsSerial);
    e.udevProperties = std::move(udev);
    e.driver = std::move(driver);
    return e;
}

// The cases expect the following. A loop device is named after its backing file's base name, with
// a trailing " (deleted)" dropped, and is left out when it has no file. zram and ram devices are
// left out. udev's ID_MODEL and ID_SERIAL_SHORT win over the sysfs values, with underscores turned
// into blanks. Sysfs values alone pass through untouched, blanks included. The virtio_blk driver
// and an mmcblk name get made-up models carrying the device name.
TEST(IdentifyBlockDevice, NamesDisksAndLeavesOutWhatIsNoDiskToShow) {
    struct Case {
        platform::BlockDeviceEntry entry;
        bool listed;
        std::string model;
        std::string serial;
    } cases[] = {
        {entry("loop0", "/var/tmp/disk.img"), true, "Loop device (disk.img)", ""},
        {entry("loop1", "/tmp/gone.img (deleted)"), true, "Loop device (gone.img)", ""},
        {entry("loop2"), false, "", ""},
        {entry("zram0"), false, "", ""},
        {entry("ram3"), false, "", ""},
        {entry("sda", {}, "ST1000DM010-2EP1  ", "Z9A1", {{"ID_MODEL", "Samsung_SSD_860"}, {"ID_SERIAL_SHORT", "S3Z9NB0K"}}),
         true, "Samsung SSD 860", "S3Z9NB0K"},
        {entry("sdb", {}, "ST1000DM010-2EP1  ", " Z9A1 "), true, "ST1000DM010-2EP1  ", " Z9A1 "},
        {entry("vda", {}, {}, "virt-serial", {}, "virtio_blk"), true, "Virtio disk (vda)", "virt-serial"},
        {entry("nvme0n1", {}, "WDC PC SN730"), true, "WDC PC SN730", ""},
        {entry("mmcblk0"), true, "Memory card (mmcblk0)", ""},
    };
    for (const auto& c : cases) {
        auto identity = disks::identifyBlockDevice(c.entry);
        // ASSERT rather than EXPECT: a wrong presence ends the test at once, and the streamed name
        // tells which case failed.
        ASSERT_EQ(identity.has_value(), c.listed) << c.entry.name;
        // An entry that is left out has no fields to compare.
        if (!identity) continue;
        EXPECT_EQ(identity->deviceName, "/dev/" + c.entry.name);
        EXPECT_EQ(identity->model, c.model) << c.entry.name;
        EXPECT_EQ(identity->serial, c.serial) << c.entry.name;
    }
}

// The expected order compares runs of digits by value, so loop2 precedes loop10 and nvme2n1
// precedes nvme10n1. Letters compare as text, so sda precedes sdaa, which precedes sdb.
TEST(IdentifyBlockDevice, DeviceNamesSortAsAPersonReadsThem) {
    std::vector<std::string> names{"sdb", "loop10", "nvme0n1", "loop2", "sda", "sdaa", "loop1", "nvme10n1", "nvme2n1"};
    std::sort(names.begin(), names.end(), disks::deviceNameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"loop1", "loop2", "loop10", "nvme0n1", "nvme2n1", "nvme10n1", "sda",
                                               "sdaa", "sdb"}));
}

// The expectations fit bytes first cut down to whole KB, then divided by 1024 per step up to GB,
// the largest unit, and printed with three rounded decimals in at least seven characters. For
// example, 1,073,741,823 bytes is 1,048,575 KB, which is 1023.999 MB, shown as 1024.000 MB. And
// 1,536 bytes is 1 KB, not 1.5.
TEST(FormatSizeText, BoundaryValues) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "  0.000 KB"},
        {1'023, "  0.000 KB"},
        {1'536, "  1.000 KB"},
        {1'048'575, "1023.000 KB"},
        {1'048'576, "  1.000 MB"},
        {1'073'741'823, "1024.000 MB"},
        {1'073'741'824, "  1.000 GB"},
        {500'107'862'016, "465.762 GB"},
        {16'000'900'661'248ull, "14902.000 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(disks::FormatSizeText(c.bytes), c.text) << c.bytes;
}

// /dev/sr0 reports no bytes and /dev/sdc no bytes per sector, so both are left out and take no
// label: /dev/sdl, the fifth fact, becomes Drive# 2. After a refresh the head reads Parent.
TEST(EnumerateDisks, LabelsCountTheListedDisksSoNoTwoShareOne) {
    FakeDiskFacts source;
    source.facts = {fact("/dev/sda", "A", "1", 1 << 20), fact("/dev/sr0", "Card reader", "2", 0),
                    fact("/dev/sdb", "B", "3", 1 << 20), fact("/dev/sdc", "Odd", "4", 1 << 20, 0),
                    fact("/dev/sdl", "L", "5", 2 << 20)};
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    EXPECT_EQ(list.head().drive, "Parent");
    ASSERT_EQ(list.disks().size(), 3u);
    EXPECT_EQ(list.disks()[0].drive, "Drive# 0");
    EXPECT_EQ(list.disks()[1].drive, "Drive# 1");
    EXPECT_EQ(list.disks()[2].drive, "Drive# 2");
    EXPECT_EQ(list.disks()[2].deviceName, "/dev/sdl");
    ASSERT_NE(list.find("Drive# 1"), nullptr);
    EXPECT_EQ(list.find("Drive# 1")->model, "B");
    EXPECT_EQ(list.find("drive# 1"), nullptr) << "labels match exactly";
    // A label past the last listed disk finds nothing.
    EXPECT_EQ(list.find("Drive# 3"), nullptr);
}

// 1,000,000,000 bytes are exactly 1,953,125 sectors of 512 bytes, but 244,140.625 sectors of 4,096
// bytes, so the partial sector is dropped to give 244140. The same bytes are 976,562 whole KB,
// which is 953.674 MB. Serials are trimmed and a blank one reads N/A, while models keep their
// blanks.
TEST(EnumerateDisks, FieldsAndTheSectorCountDroppingAPartialSector) {
    FakeDiskFacts source;
    source.facts = {fact("/dev/sda", " Model with blanks ", "  SER 1  ", 1'000'000'000, 512, 63),
                    fact("/dev/sdb", "M", "   ", 1'000'000'000, 4096, 255)};
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    ASSERT_EQ(list.disks().size(), 2u);
    const auto& a = list.disks()[0];
    EXPECT_EQ(a.model, " Model with blanks ") << "models are shown as reported";
    EXPECT_EQ(a.serialNo, "SER 1");
    EXPECT_EQ(a.totalSectors, "1953125");
    EXPECT_EQ(a.sizeBytes, "1000000000");
    EXPECT_EQ(a.sizeText, "953.674 MB");
    EXPECT_EQ(a.bytesPerSector, "512");
    EXPECT_EQ(a.sectorsPerTrack, "63");
    const auto& b = list.disks()[1];
    EXPECT_EQ(b.serialNo, "N/A");
    EXPECT_EQ(b.totalSectors, "244140");
    EXPECT_EQ(b.sectorsPerTrack, "255");
}

// Media serials are handed out by index among the listed disks only. /dev/sdb has no bytes and is
// left out, so /dev/sdc takes media-1, and /dev/sdd, the third listed disk, finds no medium. Media
// serials are trimmed like the disks' own.
TEST(EnumerateDisks, MediaSerialsGoByPositionAndALeftOutDiskTakesNoSlot) {
    FakeDiskFacts source;
    source.facts = {fact("/dev/sda", "A", "disk-a", 1 << 20), fact("/dev/sdb", "Empty reader", "disk-b", 0),
                    fact("/dev/sdc", "C", "disk-c", 1 << 20), fact("/dev/sdd", "D", "disk-d", 1 << 20)};
    source.media = std::vector<std::string>{"  media-0 ", "media-1"};
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    ASSERT_EQ(list.disks().size(), 3u);
    EXPECT_EQ(list.disks()[0].serialNo, "media-0");
    EXPECT_EQ(list.disks()[1].serialNo, "media-1");
    EXPECT_EQ(list.disks()[2].serialNo, "N/A") << "a disk beyond the last medium";

    // An empty list, not only a missing one, sends the serials back to the disks, and refreshing
    // the same list replaces the serials it held before.
    source.media = std::vector<std::string>{};
    disks::RefreshDiskList(list, source);
    EXPECT_EQ(list.disks()[0].serialNo, "disk-a") << "no media: serials come with the disks";
}

// 150 disks with as many media check that neither the listing, the labels nor the media indexing
// stops at a hundred.
TEST(EnumerateDisks, MoreThanAHundredMediaSerials) {
    FakeDiskFacts source;
    std::vector<std::string> media;
    for (int i = 0; i < 150; ++i) {
        source.facts.push_back(fact("/dev/loop" + std::to_string(i), "L", "", 1 << 20));
        media.push_back("m" + std::to_string(i));
    }
    source.media = media;
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    ASSERT_EQ(list.disks().size(), 150u);
    EXPECT_EQ(list.disks()[149].serialNo, "m149");
    EXPECT_EQ(list.disks()[149].drive, "Drive# 149");
}

// After restart the head reads Parent, as it did after the refresh, and no disk is left.
TEST(EnumerateDisks, RestartLeavesOnlyTheHead) {
    FakeDiskFacts source;
    source.facts = {fact("/dev/sda", "A", "", 1 << 20)};
    disks::DiskList list;
    EXPECT_EQ(list.head().drive, " ") << "a new list's head is blank";
    disks::RefreshDiskList(list, source);
    list.restart();
    EXPECT_EQ(list.head().drive, "Parent");
    EXPECT_TRUE(list.disks().empty());
}

// A device that cannot be opened yields the text 0 rather than a failure.
TEST(QueryDiskSize, UnopenableDeviceReadsZero) {
    EXPECT_EQ(disks::QueryDiskSize("/nonexistent/device"), "0");
}

}  // namespace
}  // namespace vesk::test
