// The checks that guard each operation and the turning of a choice into a job with open handles.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "disks/Enumeration.h"
#include "disks/ImageLocation.h"
#include "disks/JobPreparation.h"
#include "disks/SelectionChecks.h"
#include "engine/ImageFormat.h"
#include "platform/RawDisk.h"
#include "tests/disks/FakeDiskFacts.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using engine::OperationKind;

// Records what a page is asked to do.
struct PageRecorder {
    std::vector<std::string> messages;  // the key, or the fixed text
    // Each command passed to navigate, in call order.
    std::vector<std::uint32_t> navigations;
    std::vector<std::string> warnings;  // the keys the last confirmation warned with
    bool confirmAnswer = true;
    engine::RunChoices choices;  // what the confirmation returns when it is answered yes
    bool navigationWorks = true;
    // Counts calls to confirm, so a test can show that a refused job never reached the
    // confirmation.
    int confirmations = 0;

    // The returned lambdas capture this, so the recorder must outlive every use of the callbacks.
    // An empty languageFile leaves the texts at their defaults.
    disks::PageCallbacks callbacks(const std::string& languageFile = {}) {
        disks::PageCallbacks page;
        page.confirm = [this](const std::vector<engine::MessageText>& shown) {
            ++confirmations;
            // Cleared on each call, so warnings holds only the latest confirmation's keys.
            warnings.clear();
            for (const auto& warning : shown) warnings.push_back(warning.key);
            // A yes returns choices as they stand at the moment of the call, so a test may change
            // them between jobs.
            return confirmAnswer ? std::optional<engine::RunChoices>(choices) : std::nullopt;
        };
        // A message without a key is recorded by its literal text, which is why some expectations
        // are keys and others English sentences.
        page.showMessage = [this](const engine::MessageText& m) { messages.push_back(m.key.empty() ? m.literal : m.key); };
        page.navigate = [this](std::uint32_t command) {
            navigations.push_back(command);
            return navigationWorks;
        };
        page.texts = config::Texts(languageFile);
        return page;
    }
};

// Each source holds 512,000 bytes except sdc with 511,488 and sdd with 2,560,000. A destination
// must differ from the source and hold at least its bytes, so sdc is refused everywhere except as
// the source. From sdc, every other disk qualifies. With no source, all five listed disks are
// offered.
TEST(CloneEligibility, DestinationsHoldTheSourceInBytesAndAreNeverTheSource) {
    FakeDiskFacts source;
    source.facts = {fact("/dev/sda", "A", "", 1000 * 512), fact("/dev/sdb", "B", "", 1000 * 512),
                    fact("/dev/sdc", "C", "", 999 * 512), fact("/dev/sdd", "D", "", 5000 * 512),
                    // 125 sectors of 4,096 bytes hold exactly what 1,000 sectors of 512 bytes do.
                    fact("/dev/sde", "E", "", 125 * 4096, 4096, 63)};
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    auto labels = [](const std::vector<const disks::DiskRecord*>& records) {
        std::vector<std::string> out;
        for (auto* r : records) out.push_back(r->drive);
        return out;
    };
    EXPECT_EQ(labels(disks::eligibleCloneDestinations(list, list.find("Drive# 0"))),
              (std::vector<std::string>{"Drive# 1", "Drive# 3", "Drive# 4"}));
    EXPECT_EQ(labels(disks::eligibleCloneDestinations(list, list.find("Drive# 1"))),
              (std::vector<std::string>{"Drive# 0", "Drive# 3", "Drive# 4"}));
    // A disk of fewer but larger sectors is not smaller for it, nor the other way round.
    EXPECT_EQ(labels(disks::eligibleCloneDestinations(list, list.find("Drive# 4"))),
              (std::vector<std::string>{"Drive# 0", "Drive# 1", "Drive# 3"}));
    EXPECT_EQ(labels(disks::eligibleCloneDestinations(list, list.find("Drive# 2"))),
              (std::vector<std::string>{"Drive# 0", "Drive# 1", "Drive# 3", "Drive# 4"}));
    EXPECT_EQ(disks::eligibleCloneDestinations(list, nullptr).size(), 5u) << "no source chosen";
}

TEST(CloneEligibility, AFourKDiskDoesNotFitOnASmallerFiveTwelveDisk) {
    FakeDiskFacts source;
    // 1,000 sectors each, but 4,096,000 bytes against 512,000.
    source.facts = {fact("/dev/sda", "Large sectors", "", 1000 * 4096, 4096, 63), fact("/dev/sdb", "Small", "", 1000 * 512)};
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    // The comparison is in bytes, not sectors, so 4,096,000 bytes do not fit into 512,000 even
    // though the sector counts are equal.
    EXPECT_FALSE(disks::isEligibleCloneDestination(list.find("Drive# 0"), *list.find("Drive# 1")));
    EXPECT_TRUE(disks::isEligibleCloneDestination(list.find("Drive# 1"), *list.find("Drive# 0")));
}

// A smaller destination qualifies when every partition of the source's table ends within it, with
// room for a GPT's backup; otherwise the reason names each partition that does not fit.
TEST(CloneEligibility, ASmallerDiskQualifiesWhenEveryPartitionFitsAndOtherwiseNamesThem) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    FakeDiskFacts source;
    source.facts = {fact("/dev/sda", "Source", "", 1024 * kMiB), fact("/dev/sdb", "800", "", 800 * kMiB),
                    fact("/dev/sdc", "600", "", 600 * kMiB), fact("/dev/sdd", "700", "", 700 * kMiB)};
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    // Partition 1 spans 1 MiB to 400 MiB and partition 2 spans 400 MiB to 700 MiB. The backup of
    // 33 sectors of 512 bytes is the 16,896 bytes named in the expected reason.
    disks::PartitionFit gpt;
    gpt.table.scheme = filesystems::PartitionTable::Scheme::Gpt;
    gpt.table.backupBytes = 33 * 512;
    gpt.table.partitions = {{1, kMiB, 399 * kMiB, "Linux filesystem", ""}, {2, 400 * kMiB, 300 * kMiB, "", "data"}};
    gpt.neededBytes = filesystems::bytesNeeded(gpt.table);
    disks::PartitionFit mbr;
    mbr.table.scheme = filesystems::PartitionTable::Scheme::Mbr;
    // Logical partition 5 ends at 501 MiB, but its container runs from 400 MiB for 624 MiB to 1024
    // MiB, the whole source, so the container alone keeps the table off the 800 MiB disk.
    mbr.table.partitions = {{1, kMiB, 399 * kMiB, "Linux", ""}, {5, 401 * kMiB, 100 * kMiB, "Linux", ""}};
    mbr.table.containers = {{2, 400 * kMiB, 624 * kMiB, "Extended", ""}};  // to the disk's end
    mbr.neededBytes = filesystems::bytesNeeded(mbr.table);
    // A default PartitionFit has no table, and the reason then falls back to the source's full
    // 1,073,741,824 bytes. The GPT fits on 800 MiB: 700 MiB plus 16,896 bytes. On 700 MiB the
    // partitions end exactly at the end of the disk, leaving no room for the backup. The reason
    // for 600 MiB names partition 2's end, the backup and the destination's size.
    struct Case {
        const char* name;
        const disks::PartitionFit& fit;
        const char* destination;
        const char* problem;  // part of it; empty: eligible
    } cases[] = {
        {"no table", {}, "Drive# 1", "the source 1073741824"},
        {"GPT onto 800 MiB", gpt, "Drive# 1", ""},
        {"GPT onto 600 MiB", gpt, "Drive# 2", "partition 2 (data) ends at 734003200 bytes (700 MiB), with 16896 bytes of GPT backup after it, past the 629145600 bytes (600 MiB) of the destination"},
        {"GPT onto exactly its partitions: no room for the backup", gpt, "Drive# 3", "partition 2 (data)"},
        {"MBR whose extended partition runs to the end", mbr, "Drive# 1", "partition 2 (Extended) ends at 1073741824 bytes"},
        {"the source itself", gpt, "Drive# 0", "it is the source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty problem means eligible. Otherwise each case checks only for a part of the
        // reason, so the wording around it may change.
        const std::string problem = disks::cloneDestinationProblem(list.find("Drive# 0"), *list.find(c.destination), c.fit);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // The yes/no check must agree with the reason for every case.
        EXPECT_EQ(disks::isEligibleCloneDestination(list.find("Drive# 0"), *list.find(c.destination), c.fit), problem.empty());
    }
    // With the GPT only the 800 MiB disk qualifies: 600 and 700 MiB are too small for partition 2
    // and its backup, and Drive# 0 is the source.
    EXPECT_EQ(disks::eligibleCloneDestinations(list, list.find("Drive# 0"), gpt).size(), 1u);
}

// The expected paths replace only the last extension of the file name with .img and add one when
// there is none. A dot in a folder name is ignored, and a.b.c keeps a.b.
TEST(ImageLocation, TheFileNameGetsTheImageExtension) {
    struct Case {
        const char* chosen;
        const char* image;
    } cases[] = {
        {"/home/u/backup.bin", "/home/u/backup.img"},
        {"/home/u/backup", "/home/u/backup.img"},
        {"/data/my.images/disk", "/data/my.images/disk.img"},
        {"/data/a.b.c", "/data/a.b.img"},
        {"/disk.img", "/disk.img"},
    };
    for (const auto& c : cases) EXPECT_EQ(disks::normaliseImagePath(c.chosen), c.image) << c.chosen;
}

// The process's folder is put back after each case, should a choice have moved it.
class ImageLocationChoice : public testing::Test {
protected:
    // The folder is recorded before each case and restored in TearDown, which gtest runs even
    // after a failed assertion.
    void SetUp() override { previous_ = std::filesystem::current_path(); }
    void TearDown() override { std::filesystem::current_path(previous_); }
    std::filesystem::path previous_;
};

// The language file sets IDS_AVAIL_SPACE to "Available: " with a trailing blank, which the
// expected label shows does not reach the text. The chosen backup.bin becomes backup.img both in
// the job's path and in its destination detail.
TEST_F(ImageLocationChoice, MeasuresTheFreeSpaceOfTheChosenFolder) {
    TempDir dir;
    writeFileBytes(dir.file("English.ini"), "[Vesk Trevane]\nIDS_AVAIL_SPACE=Available: \n");
    engine::TransferJob job;
    PageRecorder page;
    auto location = disks::chooseImageLocation(dir.file("backup.bin"), job, page.callbacks(dir.file("English.ini")));
    EXPECT_TRUE(location.chosen);
    EXPECT_TRUE(location.startEnabled);
    EXPECT_TRUE(page.messages.empty());
    EXPECT_EQ(job.imagePath, dir.file("backup.img"));
    EXPECT_EQ(job.destinationDetail, dir.file("backup.img"));
    EXPECT_EQ(std::filesystem::current_path(), previous_) << "the folder holding the image must stay free to unmount";
    EXPECT_GT(location.freeBytes, 0u);
    EXPECT_EQ(location.freeSpaceText, disks::FormatSizeText(location.freeBytes));
    EXPECT_EQ(location.availableSpaceLabel, "Available:" + location.freeSpaceText) << "no separator is added";
    EXPECT_EQ(job.destinationSizeText, location.freeSpaceText);
}

// A missing folder gives the literal message and no choice. An image directly in / gets an empty
// folder, and its name is still normalised.
TEST_F(ImageLocationChoice, MissingFolderAndImageDirectlyInRoot) {
    engine::TransferJob job;
    PageRecorder page;
    auto missing = disks::chooseImageLocation("/nonexistent-vesk-folder/disk.img", job, page.callbacks());
    EXPECT_FALSE(missing.chosen);
    EXPECT_EQ(page.messages, std::vector<std::string>{"Destination location not found."});

    page.messages.clear();
    auto root = disks::chooseImageLocation("/disk.bin", job, page.callbacks());
    EXPECT_TRUE(root.chosen);
    EXPECT_TRUE(root.startEnabled) << "an image directly in / has no folder to check";
    EXPECT_EQ(root.folder, "");
    EXPECT_EQ(job.imagePath, "/disk.img");
    EXPECT_TRUE(page.messages.empty());
}

// Two disks of one model without serial numbers differ by their device, and a loop device by its file.
TEST(ModelWithDevice, NamesTheDeviceAndALoopDevicesFile) {
    struct Case {
        disks::DiskFact fact;
        std::string shown;
    };
    const Case cases[] = {
        {fact("/dev/sdb", "USB Stick", "", 4096), "USB Stick (/dev/sdb)"},
        {fact("/dev/sdc", "USB Stick", "", 4096), "USB Stick (/dev/sdc)"},
        {[] {
             disks::DiskFact loop = fact("/dev/loop3", "Loop", "", 4096);
             loop.backingFile = "/srv/disks/a.raw";
             return loop;
         }(),
         "Loop (/dev/loop3: /srv/disks/a.raw)"},
        {[] {
             disks::DiskFact loop = fact("/dev/loop4", "Loop device (b.raw)", "", 4096);
             loop.backingFile = "/srv/disks/b.raw";
             return loop;
         }(),
         "Loop device (b.raw) (/dev/loop4)"},
    };
    for (const Case& c : cases) {
        disks::DiskRecord record;
        // The model is set apart from the fact because the shown text is built from the record's
        // model, while the device and backing file come from the fact.
        record.model = c.fact.model;
        record.fact = c.fact;
        EXPECT_EQ(disks::modelWithDevice(record), c.shown);
    }
}

// Disks as files in a temporary raw-disk root: /dev/sda is <root>/sda.
class JobPreparation : public testing::Test {
protected:
    // Every device name under /dev now maps to a file in the temporary root, so disks can be
    // opened without real hardware. The refresh lists sda, sdb and sdz as Drive# 0, 1 and 2. sda
    // carries 100 bytes past its 1,000th sector.
    void SetUp() override {
        platform::setRawDiskRoot(root.path());
        addDisk("sda", "Alpha", 1000 * 512 + 100);
        addDisk("sdb", "Beta", 2000 * 512);
        source.facts.push_back(fact("/dev/sdz", "Gone", "", 4096));  // listed, but its file is missing
        disks::RefreshDiskList(list, source);
    }
    // Restoring /dev keeps later tests from opening files of the removed temporary root.
    void TearDown() override { platform::setRawDiskRoot("/dev"); }

    void addDisk(const std::string& name, const std::string& model, std::uint64_t bytes) {
        // The file's length is the size the facts report, so opening and sizing the disk agree.
        writeFileBytes(root.file(name), std::string(bytes, 'd'));
        source.facts.push_back(fact("/dev/" + name, model, "", bytes, 512, 63));
    }

    TempDir root;
    FakeDiskFacts source;
    disks::DiskList list;
    engine::TransferJob job;
    PageRecorder page;
};

// The tail is preset to 7 to show that preparation overwrites it. One unit is 63 sectors of 512
// bytes, or 32,256 bytes. The 1,001 sectors split into 15 full units, which make 945 sectors, and
// a tail of 56.
TEST_F(JobPreparation, CloneFillsTheJobOpensBothDisksAndShowsTheProcessPage) {
    job.shape.tailPass.units = 7;
    ASSERT_TRUE(disks::prepareCloneJob(job, list, "Drive# 0", "Drive# 1", page.callbacks()));
    EXPECT_EQ(job.sourceTitle, "Drive# 0");
    EXPECT_EQ(job.destinationTitle, "Drive# 1");
    EXPECT_EQ(job.shape.totalSectors, 1001u) << "the file ends inside its last sector, which is padded";
    EXPECT_EQ(job.shape.mainPass.units, 15u);
    EXPECT_EQ(job.shape.tailPass.units, 56u);
    EXPECT_EQ(job.shape.unitBytes(), 32'256u);
    EXPECT_EQ(job.sourceDetail, "Alpha (/dev/sda)");
    EXPECT_EQ(job.destinationDetail, "Beta (/dev/sdb)");
    EXPECT_EQ(job.sourceSizeText, disks::FormatSizeText(1000 * 512 + 100));
    EXPECT_TRUE(job.sourceHandle);
    EXPECT_TRUE(job.destinationHandle);
    EXPECT_EQ(page.confirmations, 1);
    EXPECT_EQ(page.navigations, std::vector<std::uint32_t>{disks::kShowProcessPage});
}

// Used space only, ticked on the confirmation, reaches the run: the source's file system is asked
// which bytes it uses, and the log gets its row. Without the choice the run reads everything.
TEST_F(JobPreparation, UsedSpaceOnlyFromTheConfirmationLimitsTheRunToTheFileSystemsBytes) {
    // The test is skipped rather than failed on machines without the formatter.
    if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.vfat is not installed";
    std::filesystem::resize_file(root.file("sda"), 1000 * 512 + 100);
    // Formats the source file as FAT12 so that its file system can report which bytes it uses.
    ASSERT_EQ(std::system(("mkfs.vfat -F 12 " + root.file("sda") + " >/dev/null 2>&1").c_str()), 0);
    // The same disks are prepared twice, differing only in the choice the confirmation returns.
    for (const bool usedOnly : {false, true}) {
        SCOPED_TRACE(usedOnly ? "used space only" : "every sector");
        engine::TransferJob run;
        page.choices.usedOnly = usedOnly;
        ASSERT_TRUE(disks::prepareCloneJob(run, list, "Drive# 0", "Drive# 1", page.callbacks()));
        EXPECT_EQ(run.shape.domain.limited(), usedOnly);
        if (!usedOnly) {
            EXPECT_TRUE(run.startRows.empty());
            continue;
        }
        std::uint64_t domainBytes = 0;
        // Adds up the lengths of the ranges the run will read.
        for (const auto& range : run.shape.domain.ranges()) domainBytes += range.length;
        EXPECT_GT(domainBytes, 0u);
        EXPECT_LT(domainBytes, 1000u * 512 / 2) << "an empty FAT12 uses its boot sector, FATs and root folder only";
        ASSERT_EQ(run.startRows.size(), 1u);
        EXPECT_EQ(run.startRows[0].key, "IDS_USED_SPACE_ROW");
    }
}

// Declining returns false and leaves both handles closed, and no page is shown.
TEST_F(JobPreparation, DeclinedConfirmationOpensNothing) {
    page.confirmAnswer = false;
    EXPECT_FALSE(disks::prepareCloneJob(job, list, "Drive# 0", "Drive# 1", page.callbacks()));
    EXPECT_FALSE(job.sourceHandle);
    EXPECT_FALSE(job.destinationHandle);
    EXPECT_EQ(job.sourceDetail, "Alpha (/dev/sda)") << "the texts were taken before the confirmation";
    EXPECT_TRUE(page.navigations.empty());
}

// A failed navigation still counts as a request, then both handles are released. The second call
// with the same job and disks must succeed, which it could not if the destination were still held.
TEST_F(JobPreparation, DisksAreLetGoWhenTheProcessPageCannotBeShown) {
    page.navigationWorks = false;
    EXPECT_FALSE(disks::prepareCloneJob(job, list, "Drive# 0", "Drive# 1", page.callbacks()));
    EXPECT_EQ(page.navigations, std::vector<std::uint32_t>{disks::kShowProcessPage});
    EXPECT_FALSE(job.sourceHandle);
    EXPECT_FALSE(job.destinationHandle);
    // Nobody holds the destination any more: another job can take it at once.
    page.navigationWorks = true;
    EXPECT_TRUE(disks::prepareCloneJob(job, list, "Drive# 0", "Drive# 1", page.callbacks()));
    EXPECT_TRUE(job.destinationHandle);
}

// Drive# 2 is sdz, whose file is missing. It is refused as destination or as source with
// IDS_OPEN_FAIL, before any confirmation or navigation.
TEST_F(JobPreparation, AMissingDiskIsRefusedBeforeAnythingIsOpened) {
    EXPECT_FALSE(disks::prepareCloneJob(job, list, "Drive# 0", "Drive# 2", page.callbacks()));
    EXPECT_EQ(page.messages, std::vector<std::string>{"IDS_OPEN_FAIL"});
    EXPECT_FALSE(job.sourceHandle);
    EXPECT_FALSE(job.destinationHandle);

    engine::TransferJob other;
    page.messages.clear();
    EXPECT_FALSE(disks::prepareCloneJob(other, list, "Drive# 2", "Drive# 1", page.callbacks()));
    EXPECT_EQ(page.messages, std::vector<std::string>{"IDS_OPEN_FAIL"});
    EXPECT_FALSE(other.sourceHandle);
    EXPECT_FALSE(other.destinationHandle);
    EXPECT_EQ(page.confirmations, 0);
    EXPECT_TRUE(page.navigations.empty());
}

TEST_F(JobPreparation, TheSameDiskTwiceIsRefused) {
    // sdc is made a hard link to sda: two device names, one file.
    addDisk("sdc", "Alias", 1000 * 512 + 100);
    std::filesystem::remove(root.file("sdc"));
    std::filesystem::create_hard_link(root.file("sda"), root.file("sdc"));
    // The list is refreshed so the new disk gets a label. Its label is looked up by model rather
    // than assumed.
    disks::RefreshDiskList(list, source);
    const disks::DiskRecord* alias = nullptr;
    for (const auto& record : list.disks())
        if (record.model == "Alias") alias = &record;
    ASSERT_NE(alias, nullptr);
    // Different device names that lead to one file are still refused as the same disk.
    EXPECT_FALSE(disks::prepareCloneJob(job, list, "Drive# 0", alias->drive, page.callbacks()));
    EXPECT_EQ(page.messages, std::vector<std::string>{"IDS_SAME_DISK"});
    EXPECT_FALSE(job.sourceHandle);
}

TEST_F(JobPreparation, ImageCreatesTheFileAfterTheChecks) {
    TempDir images;
    job.imagePath = images.file("disk.img");
    // An older image file of 1,000,000 bytes already sits at the path.
    writeFileBytes(job.imagePath, std::string(1'000'000, 'o'));
    disks::PageCallbacks askingForCompression = page.callbacks();
    // The confirmation answers with both boxes ticked; the assertions show they become the
    // compressed image kind and verification after writing.
    askingForCompression.confirm = [](const std::vector<engine::MessageText>&) {
        return engine::RunChoices{true, true};  // both boxes of the confirmation ticked
    };
    ASSERT_TRUE(disks::prepareImageJob(job, list, "Drive# 0", 10'000'000, askingForCompression));
    EXPECT_EQ(job.shape.image, engine::ImageKind::Compressed) << "the choice made in the confirmation reaches the job";
    EXPECT_TRUE(job.verifyAfterWriting);
    EXPECT_TRUE(job.destinationHandle);
    EXPECT_EQ(readFileBytes(job.imagePath).size(), 1'000'000u) << "the older file stays until the new image is whole";
    EXPECT_EQ(job.shape.totalSectors, 1001u);

    engine::TransferJob tooSmall;
    tooSmall.imagePath = images.file("small.img");
    page.messages.clear();
    // Free space equal to the disk's 512,100 bytes is refused, and the check comes before anything
    // is opened.
    EXPECT_FALSE(disks::prepareImageJob(tooSmall, list, "Drive# 0", 1000 * 512 + 100, page.callbacks()));
    EXPECT_EQ(page.messages, std::vector<std::string>{"IDS_NOTENOUGH_SPACE"});
    EXPECT_FALSE(tooSmall.sourceHandle) << "nothing is opened after a failed check";

    engine::TransferJob noFolder;
    // The image's folder does not exist, so creating the file fails and the system's reason is
    // appended to the literal message.
    noFolder.imagePath = images.file("missing/disk.img");
    page.messages.clear();
    EXPECT_FALSE(disks::prepareImageJob(noFolder, list, "Drive# 0", 10'000'000, page.callbacks()));
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0], "The image file could not be created.\n\nNo such file or directory")
        << "the system's reason follows the message";
}

TEST_F(JobPreparation, RestoreTakesItsCountsFromTheImage) {
    TempDir images;
    // A unit is 63 sectors of 512 bytes, or 32,256 bytes, as the plan's unitBytes also expects.
    const std::vector<std::byte> unit(32256, std::byte{'r'});
    std::string compressed("\xF3\x2B\x00\x00", 4);
    std::string older = compressed;
    for (std::uint64_t offset : {0u, 32256u}) {
        // Packs one unit of 'r' bytes with Deflate at offset 0 or 32,256 of a 64,512-byte total,
        // so the image holds two records after its 4-byte header.
        auto packed = engine::packRecord(unit, 0, engine::RecordMethod::Deflate, {offset, 2 * 32256});
        ASSERT_TRUE(packed);
        std::string record(reinterpret_cast<const char*>(packed->data()), packed->size());
        compressed += record;
        // As an older version wrote it: no comment stating the record's place.
        record.resize(record.size() - 52);
        record[record.size() - 2] = record[record.size() - 1] = '\0';
        record[0] = static_cast<char>(record.size() - 4);
        record[1] = static_cast<char>((record.size() - 4) >> 8);
        older += record;
    }
    // A raw image of 100 sectors plans one unit of 63 and a tail of 37; with a partial sector it
    // plans 101 sectors, with a tail of 38. A compressed image counts positions in image bytes and
    // units in records, with no tail. A header alone, an unknown header, an image cut by one byte,
    // and a raw image one byte larger than the 1,024,000-byte Drive# 1 are each refused with their
    // own message.
    struct Case {
        const char* name;
        std::string image;
        std::string refusal;  // empty: planned
        std::int32_t flag;
        std::uint64_t totalSectors, chunkCount, tail;
        std::vector<std::string> warnings = {};  // on the confirmation
    } cases[] = {
        {"raw", std::string("\xF2\x2B\x00\x00", 4) + std::string(100 * 512, 'i'), "", 0, 100, 1, 37},
        // A partial last sector is restored padded: 101 sectors.
        {"raw with a partial sector", std::string("\xF2\x2B\x00\x00", 4) + std::string(100 * 512 + 3, 'i'), "", 0, 101, 1, 38},
        // Progress runs through the image file; the copy is read back on units of the disk.
        {"compressed", compressed, "", 1, compressed.size(), 2, 0},
        {"compressed by an older version", older, "", 1, older.size(), 2, 0, {"IDS_WARN_IMAGE_UNCHECKED"}},
        {"header only", compressed.substr(0, 4), "IDS_IMAGE_EMPTY", 0, 0, 0, 0},
        {"unknown header", std::string(4, '\0') + std::string(100 * 512, 'i'), "IDS_NOT_IMAGE", 0, 0, 0, 0},
        {"damaged", compressed.substr(0, compressed.size() - 1), "IDS_IMAGE_DAMAGED", 0, 0, 0, 0},
        {"too large", std::string("\xF2\x2B\x00\x00", 4) + std::string(2000 * 512 + 1, 'i'), "IDS_NOTENOUGH_SPACE", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(images.file("r.img"), c.image);
        engine::TransferJob restore;
        // Left over from an earlier choice.
        restore.shape.image = c.flag == 1 ? engine::ImageKind::Raw : engine::ImageKind::Compressed;
        page.messages.clear();
        // The facts are read from the same file just written, so each case plans exactly the bytes
        // it holds.
        const bool prepared = disks::prepareRestoreJob(restore, list, "Drive# 1", images.file("r.img"),
                                                       engine::readImageFactsAt(images.file("r.img")), page.callbacks());
        // A refusal shows exactly one message and leaves both handles closed.
        if (!c.refusal.empty()) {
            EXPECT_FALSE(prepared);
            EXPECT_EQ(page.messages, std::vector<std::string>{c.refusal});
            EXPECT_FALSE(restore.sourceHandle);
            EXPECT_FALSE(restore.destinationHandle);
            continue;
        }
        ASSERT_TRUE(prepared);
        // Only the image without its place comments warns, and it warns with
        // IDS_WARN_IMAGE_UNCHECKED; every other planned case confirms without warnings.
        EXPECT_EQ(page.warnings, c.warnings);
        EXPECT_EQ(restore.shape.compressedRestore(), c.flag == 1);
        EXPECT_EQ(restore.shape.positions(), c.totalSectors);
        EXPECT_EQ(restore.shape.mainPass.units, c.chunkCount);
        EXPECT_EQ(restore.shape.tailPass.units, c.tail);
        EXPECT_EQ(restore.shape.unitBytes(), 32'256u);
        EXPECT_EQ(restore.imagePath, images.file("r.img"));
        EXPECT_EQ(restore.destinationDetail, "Beta (/dev/sdb)");
    }

    engine::TransferJob missing;
    page.messages.clear();
    // Facts read from a missing file lead to IDS_IMAGE_OPEN_FAIL rather than to any of the image
    // checks.
    EXPECT_FALSE(disks::prepareRestoreJob(missing, list, "Drive# 1", images.file("none.img"),
                                          engine::readImageFactsAt(images.file("none.img")), page.callbacks()));
    EXPECT_EQ(page.messages, std::vector<std::string>{"IDS_IMAGE_OPEN_FAIL"});
}

}  // namespace
}  // namespace vesk::test
