// The one planner of jobs: what it refuses, and the counts it gives the job, from what the system
// says of the chosen disks and files.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "engine/JobPlanner.h"
#include "engine/Limits.h"

namespace vesk::test {
namespace {

using engine::DiskChoice;
using engine::ImageFacts;
using engine::ImageKind;
using engine::RefusalReason;
using platform::StorageProbe;

// One gibibyte, 1,073,741,824 bytes; the cases below size disks and images as multiples or
// fractions of it.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Builds a whole-disk choice whose probe and geometry agree on the size. Each call takes a new
// device number, so two disks never count as the same storage unless a test copies a number or
// adds spans or a loop backing.
DiskChoice disk(const std::string& path, std::uint64_t sizeBytes, std::uint64_t bytesPerSector = 512,
                std::uint64_t sectorsPerTrack = 63) {
    // Shared by every call in the process and bumped before use, so numbers start at 101 and
    // depend on call order. Tests compare them only with each other, never with fixed values, and
    // the small numbers 1 and 2 used below never match a disk built here.
    static std::uint64_t nextNumber = 100;
    DiskChoice choice;
    choice.probe.path = path;
    choice.probe.kind = StorageProbe::Kind::BlockDevice;
    choice.probe.sizeBytes = sizeBytes;
    choice.probe.deviceNumber = ++nextNumber;
    // The identity pair reuses the number just given to deviceNumber, so a disk's identity and
    // device number always agree.
    choice.probe.identity = {5, nextNumber};
    choice.geometry = {sizeBytes, bytesPerSector, sectorsPerTrack};
    return choice;
}

// A regular file whose allocated size equals its size. Its identity {9, inode} is what a loop
// device's loopBacking is compared with, so two files differ only by the inode passed in.
StorageProbe file(const std::string& path, std::uint64_t sizeBytes, std::uint64_t inode) {
    StorageProbe probe;
    probe.path = path;
    probe.kind = StorageProbe::Kind::RegularFile;
    probe.sizeBytes = sizeBytes;
    probe.allocatedBytes = sizeBytes;
    probe.identity = {9, inode};
    return probe;
}

// A path that does not exist yet, marked by ENOENT: the target of a new image.
StorageProbe missing(const std::string& path) {
    StorageProbe probe;
    probe.path = path;
    probe.error = ENOENT;
    return probe;
}

// A directory named as an image path; planImage refuses it as ImagePathNotAFile.
StorageProbe folder(const std::string& path) {
    StorageProbe probe;
    probe.path = path;
    probe.kind = StorageProbe::Kind::Directory;
    return probe;
}

// A raw image's file is four bytes longer than its data. The "raw header only" case restores
// rawImage(0), a four-byte file with no data, and expects IDS_IMAGE_EMPTY.
ImageFacts rawImage(std::uint64_t dataBytes) {
    ImageFacts facts;
    facts.kind = ImageKind::Raw;
    facts.fileBytes = dataBytes + 4;
    facts.dataBytes = dataBytes;
    return facts;
}

// File and data sizes are set independently, so a case can model an image that compresses well
// (file far below data) or not at all (file above data).
ImageFacts compressedImage(std::uint64_t fileBytes, std::uint64_t dataBytes) {
    ImageFacts facts;
    facts.kind = ImageKind::Compressed;
    facts.fileBytes = fileBytes;
    facts.dataBytes = dataBytes;
    return facts;
}

// Unlike rawImage, the file holds the data alone: fileBytes equals dataBytes.
ImageFacts plainImage(std::uint64_t dataBytes) {
    ImageFacts facts = rawImage(dataBytes);
    facts.kind = ImageKind::Plain;
    facts.fileBytes = dataBytes;
    return facts;
}

// A plain image packed by a compressor; `dataBytes` nothing when its container records no size.
ImageFacts packedImage(std::uint64_t fileBytes, std::optional<std::uint64_t> dataBytes, streams::Packing packing) {
    // When the size is unknown, dataBytes is stored as 0 and sizeUnknown is set; the gzip case
    // then expects a job whose dataBytes is 0.
    ImageFacts facts;
    facts.kind = ImageKind::Plain;
    facts.packing = packing;
    facts.fileBytes = fileBytes;
    facts.dataBytes = dataBytes.value_or(0);
    facts.sizeUnknown = !dataBytes;
    return facts;
}

// Fails the test when a result holds both a plan and a refusal, or neither. It returns just the
// reason, so case tables can write {} for "planned" and compare with EXPECT_EQ.
std::optional<RefusalReason> refusalOf(const engine::PlanResult& result) {
    EXPECT_NE(result.plan.has_value(), result.refusal.has_value()) << "a plan or a refusal, never both";
    if (result.refusal) return result.refusal->reason;
    return std::nullopt;
}

// The unit is one track of sectors, and the tail is the sectors after the last whole unit. For
// 1,000,000 sectors of 63: 15,873 units cover 999,999 sectors, leaving a tail of 1 that starts at
// sector 999,999. A unit is 63 × 512 = 32,256 bytes.
TEST(JobPlanner, CountsFollowTheGeometry) {
    struct Case {
        // In the last case, 1,000 sectors of 4,096 bytes make 15 units of 63 with a tail of 55,
        // and a unit is 63 × 4,096 = 258,048 bytes.
        std::uint64_t sectors, perTrack, sectorBytes, chunkCount, tail, chunkBytes;
    } cases[] = {
        {1'000'000, 63, 512, 15'873, 1, 32'256},
        {50, 63, 512, 0, 50, 32'256},
        {126, 63, 512, 2, 0, 32'256},
        {1000, 63, 4096, 15, 55, 258'048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        // A partial last sector is not part of the disk.
        auto source = disk("/dev/a", c.sectors * c.sectorBytes + c.sectorBytes / 2, c.sectorBytes, c.perTrack);
        // The destination is exactly the whole sectors, so the clone is planned only when the
        // source's extra half sector is left out of the count.
        auto planned = engine::planClone(source, disk("/dev/b", c.sectors * c.sectorBytes, c.sectorBytes, c.perTrack));
        ASSERT_TRUE(planned.plan);
        engine::TransferJob job;
        // applyPlan must overwrite this value: the 50-sector case expects a tail of 50 and the
        // 126-sector case a tail of 0, so a kept 99 would show.
        job.shape.tailPass.units = 99;  // left over from an earlier operation
        engine::applyPlan(*planned.plan, {}, job);
        const engine::RunShape& shape = job.shape;
        EXPECT_EQ(shape.totalSectors, c.sectors);
        EXPECT_EQ(shape.mainPass.units, c.chunkCount);
        EXPECT_EQ(shape.tailPass.units, c.tail);
        EXPECT_EQ(shape.tailPass.firstSector, c.chunkCount * c.perTrack);
        EXPECT_EQ(shape.unitBytes(), c.chunkBytes);
        // Bytes to move are whole sectors only, which leaves out the half sector added to the
        // source.
        EXPECT_EQ(shape.bytesToMove(), c.sectors * c.sectorBytes);
        EXPECT_EQ(job.operationKind, engine::OperationKind::Clone);
    }
}

// A problem is found for a zero sector size, zero sectors per track, a sector over
// kMaxSectorBytes, or a unit over kMaxUnitBytes. Exactly kMaxUnitBytes / 4096 sectors of 4,096
// passes, and one sector more fails.
TEST(JobPlanner, RefusesGeometriesTheBuffersCannotHold) {
    using engine::DiskGeometry;
    EXPECT_TRUE(engine::geometryProblem(DiskGeometry{kGiB, 0, 63}));
    EXPECT_TRUE(engine::geometryProblem(DiskGeometry{kGiB, 512, 0}));
    EXPECT_TRUE(engine::geometryProblem(DiskGeometry{kGiB, engine::kMaxSectorBytes * 2, 1}));
    EXPECT_TRUE(engine::geometryProblem(DiskGeometry{kGiB, 4096, engine::kMaxUnitBytes / 4096 + 1}));
    EXPECT_FALSE(engine::geometryProblem(DiskGeometry{kGiB, 4096, engine::kMaxUnitBytes / 4096}));
    EXPECT_FALSE(engine::geometryProblem(DiskGeometry{kGiB, 512, 63}));
    // planClone checks the source geometry too, and 0 sectors per track gives a Geometry refusal.
    auto planned = engine::planClone(disk("/dev/a", kGiB, 512, 0), disk("/dev/b", kGiB));
    EXPECT_EQ(refusalOf(planned), RefusalReason::Geometry);
}

// Disks of different sector sizes compare by what they hold.
TEST(JobPlanner, CloneComparesBytes) {
    // In the first case 1,000 × 4,096 = 4,096,000 bytes will not fit in 512,000. In the second,
    // 1,000 × 512 and 125 × 4,096 are both 512,000 bytes, so they fit whatever the sector counts.
    struct Case {
        const char* name;
        DiskChoice source, destination;
        std::optional<RefusalReason> refusal;
    } cases[] = {
        {"4K source onto a 512 disk of as many sectors", disk("/dev/a", 1000 * 4096, 4096), disk("/dev/b", 1000 * 512),
         RefusalReason::DestinationTooSmall},
        {"512 source onto a 4K disk of fewer sectors", disk("/dev/a", 1000 * 512), disk("/dev/b", 125 * 4096, 4096), {}},
        {"one byte short", disk("/dev/a", 1000 * 512), disk("/dev/b", 1000 * 512 - 1), RefusalReason::DestinationTooSmall},
        {"a partial last sector of the source is not copied", disk("/dev/a", 1000 * 512 + 100), disk("/dev/b", 1000 * 512), {}},
    };
    // Every refusal in this table is for size, and each carries the key IDS_NOTENOUGH_SPACE.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto planned = engine::planClone(c.source, c.destination);
        EXPECT_EQ(refusalOf(planned), c.refusal);
        if (planned.refusal) {
            EXPECT_EQ(planned.refusal->key, "IDS_NOTENOUGH_SPACE");
        }
    }
}

// A destination smaller than the source takes the copy when the source's partitions end within
// it: the copy then stops there, in whole sectors (a compressed image's records are still all
// read). Never when they do not.
TEST(JobPlanner, ASmallerDiskTakesTheCopyWhenThePartitionsEndWithinIt) {
    // partitionsEnd of 0 means no partition table, so the whole 1 GiB source must fit. 700 MiB is
    // 700 × 2,048 = 1,433,600 sectors of 512. An end of 512,001 bytes rounds up to 1,001 sectors,
    // which fit in exactly 1,001 × 512 bytes.
    struct Case {
        const char* name;
        std::uint64_t partitionsEnd;
        std::uint64_t destinationBytes;
        std::optional<RefusalReason> refusal;
        std::uint64_t totalSectors = 0;
        bool stops = false;
    } cases[] = {
        {"no table: the whole source", 0, 800 * 1024 * 1024, RefusalReason::DestinationTooSmall},
        {"partitions end within it", 700 * 1024 * 1024, 800 * 1024 * 1024, {}, 700 * 2048, true},
        {"partitions end exactly at its end", 700 * 1024 * 1024, 700 * 1024 * 1024, {}, 700 * 2048, true},
        {"one sector short", 700 * 1024 * 1024, 700 * 1024 * 1024 - 512, RefusalReason::DestinationTooSmall},
        {"an end inside a sector takes the whole sector", 1000 * 512 + 1, 1001 * 512, {}, 1001, true},
        {"a destination as large as the source copies it all", 700 * 1024 * 1024, kGiB, {}, 2 * 1024 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskChoice source = disk("/dev/a", kGiB);
        source.partitionsEnd = c.partitionsEnd;
        auto clone = engine::planClone(source, disk("/dev/b", c.destinationBytes));
        // The same partition end is passed to a restore of a raw image holding a 1 GiB disk; the
        // file probe's size plays no part in these cases.
        auto restore = engine::planRestore(file("/i.img", kGiB + 512, 1), rawImage(kGiB), disk("/dev/b", c.destinationBytes),
                                           c.partitionsEnd);
        // A clone and a raw restore must agree on refusal, sector count and whether the copy stops
        // early.
        for (const auto* planned : {&clone, &restore}) {
            EXPECT_EQ(refusalOf(*planned), c.refusal);
            if (!planned->plan) continue;
            EXPECT_EQ(planned->plan->totalSectors, c.totalSectors);
            EXPECT_EQ(planned->plan->stopsAtPartitionsEnd, c.stops);
        }
        if (restore.plan) {
            // A stopping restore reads only the kept sectors, e.g. 1,433,600 × 512 = 700 MiB.
            // Otherwise it reads all 1 GiB of the image's data.
            EXPECT_EQ(restore.plan->imageDataBytes, c.stops ? c.totalSectors * 512 : kGiB);
        }
        // A compressed image whose file is half its 1 GiB of data. Its refusals follow the data,
        // not the file size.
        auto compressed = engine::planRestore(file("/i.img", kGiB / 2, 1), compressedImage(kGiB / 2, kGiB),
                                              disk("/dev/b", c.destinationBytes), c.partitionsEnd);
        EXPECT_EQ(refusalOf(compressed), c.refusal);
        if (compressed.plan) {
            EXPECT_EQ(compressed.plan->stopsAtPartitionsEnd, c.stops);
            EXPECT_EQ(compressed.plan->imageDataBytes, c.stops ? c.totalSectors * 512 : kGiB);
            // shapeOf with no choices flags records past the data end exactly when the copy stops
            // at the partitions' end.
            EXPECT_EQ(engine::shapeOf(*compressed.plan, {}).recordsPastDataEnd, c.stops);
        }
    }
}

// A file standing in for a disk that ends inside a sector keeps that sector, padded with zeros:
// it is counted, a clone's destination must hold it, and an image's volume must have room for it.
TEST(JobPlanner, AFileSourceEndingInsideASectorKeepsThatSector) {
    // 1,000,022 bytes is 1,953 whole sectors (999,936 bytes) plus 86, so it counts as 1,954
    // sectors, padded to 1,000,448 bytes.
    DiskChoice source = disk("/src", 1'000'022);
    source.probe.kind = StorageProbe::Kind::RegularFile;
    struct Case {
        const char* name;
        std::uint64_t destinationBytes;
        std::optional<RefusalReason> refusal;
    } cases[] = {
        {"the padded sector fits", 1954 * 512, {}},
        {"as large as the file, not as the padded sector", 1'000'022, RefusalReason::DestinationTooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto planned = engine::planClone(source, disk("/dev/b", c.destinationBytes));
        EXPECT_EQ(refusalOf(planned), c.refusal);
        if (planned.plan) {
            EXPECT_EQ(planned.plan->totalSectors, 1954u);
        }
    }
    // A new image with free space of exactly the padded size is refused, and one byte more is
    // enough, so free space must exceed the data.
    engine::ImageTarget target;
    target.probe = missing("/disk.img");
    target.freeBytes = 1954 * 512;
    EXPECT_EQ(refusalOf(engine::planImage(source, target)), RefusalReason::NotEnoughSpace);
    target.freeBytes = 1954 * 512 + 1;
    auto image = engine::planImage(source, target);
    ASSERT_EQ(refusalOf(image), std::nullopt);
    EXPECT_EQ(image.plan->totalSectors, 1954u);
}

// A destination flagged read-only is refused for a clone and for a restore. A second path with the
// source's device number is refused as the same storage with IDS_SAME_DISK.
TEST(JobPlanner, ReadOnlyDestinationsOrTheSourceItselfAreRefused) {
    auto source = disk("/dev/a", kGiB);
    auto readOnly = disk("/dev/b", kGiB);
    readOnly.probe.readOnly = true;
    auto alias = disk("/dev/alias", kGiB);
    alias.probe.deviceNumber = source.probe.deviceNumber;
    const ImageFacts image = rawImage(1000 * 512);
    auto clone = engine::planClone(source, readOnly);
    EXPECT_EQ(refusalOf(clone), RefusalReason::ReadOnlyDestination);
    EXPECT_EQ(clone.refusal->key, "IDS_DEST_READONLY");
    EXPECT_EQ(refusalOf(engine::planRestore(file("/i.img", image.fileBytes, 1), image, readOnly)),
              RefusalReason::ReadOnlyDestination);
    auto same = engine::planClone(source, alias);
    EXPECT_EQ(refusalOf(same), RefusalReason::SameStorage);
    EXPECT_EQ(same.refusal->key, "IDS_SAME_DISK");
}

// A destination the system uses is planned with warnings for the confirmation, and refused by the
// check made as it is opened. Only the running system's own mount points count as the system.
TEST(JobPlanner, ADestinationInUseIsPlannedWithItsWarnings) {
    using Warning = std::pair<std::string, std::string>;  // key, its one value
    // mounts, swaps and holders fill the destination probe. warnings are the key and single value
    // of each warning. detail and uses are the text and the "uses" value expected from the refusal
    // made at open.
    struct Case {
        const char* name;
        std::vector<std::string> mounts, swaps, holders;
        std::vector<Warning> warnings;
        std::string detail;  // what the refusal at the open says; empty: no refusal
        std::string uses;
    } cases[] = {
        {"not used", {}, {}, {}, {}, "", ""},
        {"a data partition", {"/media/c1"}, {}, {}, {{"IDS_WARN_MOUNTED", "/media/c1"}}, "mounted at /media/c1",
         "/media/c1"},
        {"two partitions, one the root", {"/", "/home"}, {}, {},
         {{"IDS_WARN_SYSTEM", "/"}, {"IDS_WARN_MOUNTED", "/, /home"}}, "mounted at /, mounted at /home", "/, /home"},
        {"the EFI partition", {"/boot/efi"}, {}, {}, {{"IDS_WARN_SYSTEM", "/boot/efi"}, {"IDS_WARN_MOUNTED", "/boot/efi"}},
         "mounted at /boot/efi", "/boot/efi"},
        {"a name that only starts like /boot", {"/bootstrap"}, {}, {}, {{"IDS_WARN_MOUNTED", "/bootstrap"}},
         "mounted at /bootstrap", "/bootstrap"},
        {"swap", {}, {"/dev/d2"}, {}, {{"IDS_WARN_SYSTEM", "/dev/d2"}}, "swap on /dev/d2", "/dev/d2"},
        {"the root and swap", {"/"}, {"/dev/d2"}, {}, {{"IDS_WARN_SYSTEM", "/, /dev/d2"}, {"IDS_WARN_MOUNTED", "/"}},
         "mounted at /, swap on /dev/d2", "/, /dev/d2"},
        {"a mapped device on a partition", {}, {}, {"d1 by dm-0"}, {{"IDS_WARN_HOLDERS", "d1 by dm-0"}},
         "held by d1 by dm-0", "d1 by dm-0"},
    };
    // In the cases, "/" and "/boot/efi" and any swap area make IDS_WARN_SYSTEM, while "/home" and
    // "/bootstrap" do not. IDS_WARN_MOUNTED lists every mount point and no swap area, each list
    // joined by ", ".
    auto source = disk("/dev/a", kGiB);
    const ImageFacts image = rawImage(1000 * 512);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto destination = disk("/dev/d", kGiB);
        destination.probe.mountPoints = c.mounts;
        destination.probe.swapAreas = c.swaps;
        destination.probe.holders = c.holders;
        // Planning never refuses a destination in use: both a clone and a restore must yield a
        // plan carrying the same warnings.
        for (const auto& planned : {engine::planClone(source, destination),
                                    engine::planRestore(file("/i.img", image.fileBytes, 1), image, destination)}) {
            ASSERT_TRUE(planned.plan);
            std::vector<Warning> warnings;
            for (const auto& warning : engine::destinationWarnings(planned.plan->destinationUse)) {
                // Each warning carries one value, so only its text is compared.
                ASSERT_EQ(warning.values.size(), 1u);
                warnings.emplace_back(warning.key, warning.values[0].second);
            }
            EXPECT_EQ(warnings, c.warnings);
        }
        // inUseRefusal reads the probe alone. Its detail joins "mounted at", "swap on" and "held
        // by" phrases in that order, and an unused destination gets no refusal.
        auto refusal = engine::inUseRefusal(destination.probe);
        EXPECT_EQ(refusal.has_value(), !c.detail.empty());
        if (!refusal) continue;
        EXPECT_EQ(refusal->key, "IDS_DEST_IN_USE");
        EXPECT_EQ(refusal->detail, "the destination /dev/d is in use: " + c.detail);
        EXPECT_EQ(refusal->values, (std::vector<Warning>{{"uses", c.uses}}));
    }
}

// An image never lies on the disk it is written from or onto: an image would grow over the
// sectors it has yet to read, a restore would overwrite what it has yet to read. This refusal
// comes before those of a read-only or used destination, since it is the one that says why.
TEST(JobPlanner, AnImageOnTheDiskItCopiesOrOverwritesIsRefused) {
    // The destination is both mounted and read-only, so each case also shows which refusal comes
    // first.
    auto source = disk("/dev/a", kGiB);
    auto destination = disk("/dev/d", kGiB);
    destination.probe.mountPoints = {"/media/d1"};
    destination.probe.readOnly = true;
    // A device number standing for a partition. storedOn lists the devices under the image's path,
    // and a match with the disk anywhere in the list counts, not only the first entry.
    const std::uint64_t partition = 999;
    const ImageFacts image = rawImage(1000 * 512);
    auto imageOn = [&](std::vector<std::uint64_t> devices) {
        StorageProbe probe = file("/media/x/i.img", image.fileBytes, 1);
        probe.storedOn = std::move(devices);
        return probe;
    };
    // A new image target with 10 GiB free, not on FAT32, so only where it lies can refuse it.
    auto newImageOn = [&](std::vector<std::uint64_t> devices) {
        StorageProbe probe = missing("/media/x/new.img");
        probe.storedOn = std::move(devices);
        return engine::ImageTarget{probe, 10 * kGiB, false};
    };
    struct Case {
        const char* name;
        engine::PlanResult planned;
        std::optional<RefusalReason> refusal;
        const char* key;
    } cases[] = {
        {"restore of an image on a partition of the destination",
         engine::planRestore(imageOn({partition, destination.probe.deviceNumber}), image, destination),
         RefusalReason::ImageOnDisk, "IDS_IMAGE_ON_DEST"},
        {"restore of an image on another disk", engine::planRestore(imageOn({partition, 1}), image, destination),
         RefusalReason::ReadOnlyDestination, "IDS_DEST_READONLY"},
        {"restore of an image whose disk is unknown", engine::planRestore(imageOn({}), image, destination),
         RefusalReason::ReadOnlyDestination, "IDS_DEST_READONLY"},
        {"a new image in a folder on the source", engine::planImage(source, newImageOn({source.probe.deviceNumber})),
         RefusalReason::ImageOnDisk, "IDS_IMAGE_ON_SOURCE"},
        {"an older image on the source, through a loop device's backing file",
         engine::planImage(source, engine::ImageTarget{imageOn({partition, 2, source.probe.deviceNumber}), kGiB, false}),
         RefusalReason::ImageOnDisk, "IDS_IMAGE_ON_SOURCE"},
        {"a new image on another disk", engine::planImage(source, newImageOn({partition, 1})), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(c.planned), c.refusal);
        if (c.planned.refusal) {
            EXPECT_EQ(c.planned.refusal->key, c.key);
        }
    }
    // A file standing in for a source disk is not a device any path lies on.
    DiskChoice fileSource = source;
    // With a regular-file source, a target whose storedOn matches the source's device number is
    // still planned.
    fileSource.probe.kind = StorageProbe::Kind::RegularFile;
    EXPECT_EQ(refusalOf(engine::planImage(fileSource, newImageOn({source.probe.deviceNumber}))), std::nullopt);
}

// A loop device and the file it serves are one storage.
TEST(JobPlanner, ALoopDeviceAndItsBackingFileAreTheSameStorage) {
    // Both loop devices name this file's identity as their backing, so each is the same storage as
    // the file and as each other.
    const StorageProbe backing = file("/srv/disk.img", kGiB, 77);
    auto loop = disk("/dev/loop3", kGiB);
    loop.probe.loopBacking = backing.identity;
    auto otherLoop = disk("/dev/loop4", kGiB);
    otherLoop.probe.loopBacking = backing.identity;

    engine::ImageTarget intoBackingFile{backing, 10 * kGiB, false};
    EXPECT_EQ(refusalOf(engine::planImage(loop, intoBackingFile)), RefusalReason::SameStorage);
    // rawImage(kGiB - 4) makes a file of exactly 1 GiB, like the backing file. The accepted
    // restore from inode 78 then shows that only the shared backing made the others refuse.
    ImageFacts image = rawImage(kGiB - 4);
    EXPECT_EQ(refusalOf(engine::planRestore(backing, image, loop)), RefusalReason::SameStorage);
    EXPECT_EQ(refusalOf(engine::planClone(loop, otherLoop)), RefusalReason::SameStorage);
    EXPECT_EQ(refusalOf(engine::planRestore(file("/srv/other.img", kGiB, 78), image, loop)), std::nullopt);
}

// A partition and its disk share bytes, whichever is copied onto the other; two partitions of one
// disk share none.
TEST(JobPlanner, APartitionAndItsDiskAreTheSameStorage) {
    // Each span gives a device number, an offset and a length. The first partition covers the
    // disk's bytes 1 MiB to 5 MiB and the second covers 5 MiB to 9 MiB, so ranges that only touch
    // share nothing.
    constexpr std::uint64_t MiB = 1u << 20;
    auto whole = disk("/dev/sdb", 16 * MiB);
    whole.probe.spans = {{whole.probe.deviceNumber, {}, 0, 16 * MiB}};
    auto first = disk("/dev/sdb1", 4 * MiB);
    first.probe.spans = {{first.probe.deviceNumber, {}, 0, 4 * MiB}, {whole.probe.deviceNumber, {}, MiB, 4 * MiB}};
    auto second = disk("/dev/sdb2", 4 * MiB);
    second.probe.spans = {{second.probe.deviceNumber, {}, 0, 4 * MiB}, {whole.probe.deviceNumber, {}, 5 * MiB, 4 * MiB}};
    EXPECT_EQ(refusalOf(engine::planClone(first, whole)), RefusalReason::SameStorage);
    // Copying 16 MiB onto 4 MiB would also be too small, yet SameStorage is expected, so shared
    // storage is checked before size.
    EXPECT_EQ(refusalOf(engine::planClone(whole, first)), RefusalReason::SameStorage);
    EXPECT_EQ(refusalOf(engine::planClone(first, second)), std::nullopt);
}

// The older file at the target path counts as room given back. Free 1 GiB plus an older 12 GiB
// file gives 13 GiB, enough for a 10 GiB source, while 1 GiB plus 1 GiB is not. A new file needs
// more than exactly 10 GiB free.
TEST(JobPlanner, ImageSpaceCountsWhatTheOlderFileGivesBack) {
    auto source = disk("/dev/a", 10 * kGiB);
    struct Case {
        const char* name;
        StorageProbe target;
        std::uint64_t freeBytes;
        // A 10 GiB image is refused on FAT32 even with 100 GiB free, as it exceeds that file
        // system's per-file limit.
        bool fat32;
        std::optional<RefusalReason> refusal;
    } cases[] = {
        {"new file, room", missing("/b/new.img"), 11 * kGiB, false, {}},
        {"new file, exactly the source", missing("/b/new.img"), 10 * kGiB, false,
         RefusalReason::NotEnoughSpace},
        {"older larger image on a nearly full volume", file("/b/old.img", 12 * kGiB, 5), kGiB, false, {}},
        {"older small image does not make room", file("/b/old.img", kGiB, 5), kGiB, false, RefusalReason::NotEnoughSpace},
        {"FAT32", missing("/b/new.img"), 100 * kGiB, true, RefusalReason::Fat32Limit},
        {"a folder", folder("/b"), 100 * kGiB, false,
         RefusalReason::ImagePathNotAFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto planned = engine::planImage(source, engine::ImageTarget{c.target, c.freeBytes, c.fat32});
        EXPECT_EQ(refusalOf(planned), c.refusal);
        if (!planned.plan) continue;
        EXPECT_EQ(planned.plan->imagePath, c.target.path) << "the removal of an unfinished image uses it";
        // The kind of image and the hash are the user's choices; the plan applies them.
        for (const bool compress : {false, true}) {
            engine::TransferJob job;
            // The choices use designated fields: compress picks Compressed over Raw, and hash is
            // tied to compress here so both values of each are seen.
            engine::applyPlan(*planned.plan, {.compress = compress, .hash = compress}, job);
            EXPECT_EQ(job.shape.image, compress ? engine::ImageKind::Compressed : engine::ImageKind::Raw);
            EXPECT_EQ(job.shape.compressedImage(), compress);
            EXPECT_EQ(job.shape.hash, compress);
            // Every accepted case has fat32 false, so the job never carries the limit.
            EXPECT_FALSE(job.shape.fat32Limit);
        }
    }
}

// A raw image's last sector may be partial; it is restored padded with zeros when it fits.
TEST(JobPlanner, RestoreChecksTheImagesDataAgainstTheDisk) {
    // A raw image of 2,050 sectors of 512 is 1,049,600 bytes: 256.25 sectors of 4K, so it needs
    // 257 (1,052,672 bytes), and 256 is too small. The partial image of 7 × 512 + 100 = 3,684
    // bytes needs 8 sectors of 512 (4,096 bytes), so a disk of exactly 3,684 bytes is refused.
    struct Case {
        const char* name;
        ImageFacts image;
        DiskChoice destination;
        std::optional<RefusalReason> refusal;
        // For the packed and compressed cases this is the file's size in bytes, not a sector
        // count, since positions() counts image-file bytes for them.
        std::uint64_t totalSectors = 0;
    } cases[] = {
        {"2,050 sectors of 512 onto 257 of 4K", rawImage(2050 * 512), disk("/dev/b", 257 * 4096, 4096), {}, 257},
        {"2,050 sectors of 512 onto 256 of 4K", rawImage(2050 * 512), disk("/dev/b", 256 * 4096, 4096),
         RefusalReason::DestinationTooSmall},
        {"partial last sector", rawImage(7 * 512 + 100), disk("/dev/b", 8 * 512), {}, 8},
        {"partial last sector that does not fit", rawImage(7 * 512 + 100), disk("/dev/b", 7 * 512 + 100),
         RefusalReason::DestinationTooSmall},
        {"seven sectors as one of 4,096 bytes", rawImage(7 * 512), disk("/dev/b", 4096, 4096), {}, 1},
        {"seven sectors onto 3,584 bytes of 4K sectors", rawImage(7 * 512), disk("/dev/b", 3584, 4096),
         RefusalReason::DestinationTooSmall},
        {"incompressible: a file larger than its data", compressedImage(kGiB + kGiB / 100, kGiB), disk("/dev/b", kGiB), {},
         kGiB + kGiB / 100},
        {"well compressed: more data than the disk", compressedImage(kGiB / 10, kGiB + 1), disk("/dev/b", kGiB),
         RefusalReason::DestinationTooSmall},
        {"plain, partial last sector", plainImage(7 * 512 + 100), disk("/dev/b", 8 * 512), {}, 8},
        {"plain, one byte more than the disk", plainImage(8 * 512 + 1), disk("/dev/b", 8 * 512),
         RefusalReason::DestinationTooSmall},
        // Packed: progress counts bytes of the packed file; the recorded size is checked at once.
        {"xz that records its size", packedImage(kGiB / 10, kGiB / 2, streams::Packing::Xz), disk("/dev/b", kGiB), {},
         kGiB / 10},
        {"xz that records more than the disk", packedImage(kGiB / 10, kGiB + 1, streams::Packing::Xz),
         disk("/dev/b", kGiB), RefusalReason::DestinationTooSmall},
        {"gzip, its size unknown until unpacked", packedImage(kGiB / 10, std::nullopt, streams::Packing::Gzip),
         disk("/dev/b", kGiB), {}, kGiB / 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto planned = engine::planRestore(file("/i.img", c.image.fileBytes, 1), c.image, c.destination);
        EXPECT_EQ(refusalOf(planned), c.refusal);
        if (planned.refusal) {
            EXPECT_EQ(planned.refusal->key, "IDS_NOTENOUGH_SPACE");
            continue;
        }
        engine::TransferJob job;
        engine::applyPlan(*planned.plan, {}, job);
        // Progress counts sectors, or a compressed restore's bytes of image file.
        EXPECT_EQ(job.shape.positions(), c.totalSectors);
        // Passed through unchanged, including 0 for the gzip image whose size is unknown.
        EXPECT_EQ(job.shape.dataBytes, c.image.dataBytes);
        // The job keeps the destination's whole size, not the bytes to be written.
        EXPECT_EQ(job.destinationBytes, c.destination.geometry.sizeBytes);
    }
}

// Every case is refused before any size check against a 1 GiB disk. An unreadable file maps to
// IDS_IMAGE_OPEN_FAIL, and an image with no data gets IDS_IMAGE_EMPTY rather than IDS_NOT_IMAGE,
// though both share the NotAnImage reason.
TEST(JobPlanner, OnlySoundImagesAreRestored) {
    ImageFacts unknown = rawImage(1000);
    unknown.kind = ImageKind::Unknown;
    ImageFacts tooShort;
    tooShort.tooShort = true;
    tooShort.fileBytes = 3;
    ImageFacts damaged = compressedImage(5000, 32256);
    // The damage holds a record number, a byte position and a message; the detail checked at the
    // end shows the first value is the record and the second the byte.
    damaged.damage = ImageFacts::Damage{1, 1234, "a record runs past the end of the file"};
    ImageFacts unreadable;
    unreadable.readError = EIO;
    // A 4-byte compressed file holding no data; with the zstd case of 0 recorded bytes it is
    // refused as empty.
    ImageFacts headerOnly = compressedImage(4, 0);
    struct Case {
        const char* name;
        ImageFacts image;
        RefusalReason reason;
        const char* key;
    } cases[] = {
        {"unknown header", unknown, RefusalReason::NotAnImage, "IDS_NOT_IMAGE"},
        {"too short", tooShort, RefusalReason::NotAnImage, "IDS_NOT_IMAGE"},
        {"damaged", damaged, RefusalReason::DamagedImage, "IDS_IMAGE_DAMAGED"},
        {"unreadable", unreadable, RefusalReason::ImageUnreadable, "IDS_IMAGE_OPEN_FAIL"},
        {"raw header only", rawImage(0), RefusalReason::NotAnImage, "IDS_IMAGE_EMPTY"},
        {"compressed header only", headerOnly, RefusalReason::NotAnImage, "IDS_IMAGE_EMPTY"},
        {"zstd that records no data", packedImage(13, 0, streams::Packing::Zstd), RefusalReason::NotAnImage,
         "IDS_IMAGE_EMPTY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto planned = engine::planRestore(file("/i.img", c.image.fileBytes, 1), c.image, disk("/dev/b", kGiB));
        EXPECT_EQ(refusalOf(planned), c.reason);
        if (planned.refusal) {
            EXPECT_EQ(planned.refusal->key, c.key);
        }
    }
    // The detail names the byte and the record from the damage fields, as "at byte 1234 (record
    // 1)".
    auto damagedPlan = engine::planRestore(file("/i.img", 5000, 1), damaged, disk("/dev/b", kGiB));
    EXPECT_NE(damagedPlan.refusal->detail.find("at byte 1234 (record 1)"), std::string::npos);
}

}  // namespace
}  // namespace vesk::test
