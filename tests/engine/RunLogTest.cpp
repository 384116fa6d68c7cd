// The log's heading as both faces write it: one description of a disk, one name per operation,
// the destination an image run names.

#include <gtest/gtest.h>

#include "engine/RunLog.h"

namespace vesk::test {
namespace {

using engine::DiskDescription;

TEST(RunLog, ADiskIsNamedByPathListEntryAndSizeAsFarAsKnown) {
    struct Case {
        DiskDescription disk;
        const char* named;
    } cases[] = {
        {{"/dev/sdb", "Drive# 2", "Model", "S1", "  7.452 GB", 8004304896},
         "/dev/sdb (Drive# 2: Model, serial number S1), 7.452 GB (8004304896 bytes)"},
        {{"/tmp/src", "", "", "", "500.000 KB", 512000}, "/tmp/src, 500.000 KB (512000 bytes)"},  // not in the list
        {{"/dev/sdc", "Drive# 1", "M", "", "", 4096}, "/dev/sdc (Drive# 1: M, serial number ), 4096 bytes"},
        {{"Memory source", "", "", "", "", 0}, "Memory source"},  // no size known: none named
    };
    for (const Case& c : cases) EXPECT_EQ(engine::describeDisk(c.disk), c.named);
}

TEST(RunLog, TheHeadingNamesTheOperationTheDisksAndTheSettings) {
    using engine::ImageKind;
    using engine::OperationKind;
    struct Case {
        OperationKind operation;
        ImageKind image;
        const char* operationName;
        const char* destination;
    } cases[] = {
        {OperationKind::Clone, ImageKind::Unknown, "clone", "/dev/sdc, 8192 bytes"},
        {OperationKind::Image, ImageKind::Raw, "image", "/backups/disk.img"},
        {OperationKind::Image, ImageKind::Compressed, "compressed image", "/backups/disk.img"},
        {OperationKind::Restore, ImageKind::Raw, "restore", "/dev/sdc, 8192 bytes"},
        {OperationKind::Restore, ImageKind::Compressed, "restore of a compressed image", "/dev/sdc, 8192 bytes"},
    };
    for (const Case& c : cases) {
        engine::TransferJob job;
        job.operationKind = c.operation;
        job.shape.operation = c.operation;
        job.shape.image = c.image;
        job.imagePath = "/backups/disk.img";
        job.retryCount = 3;
        job.skipRange = 7;
        const engine::RunLogHeading heading =
            engine::runLogHeadingOf(job, {"/dev/sdb", "", "", "", "", 4096}, {"/dev/sdc", "", "", "", "", 8192}, 0);
        EXPECT_EQ(heading.operation, c.operationName);
        EXPECT_EQ(heading.source, "/dev/sdb, 4096 bytes");
        EXPECT_EQ(heading.destination, c.destination);
        EXPECT_EQ(heading.retries, 3);
        EXPECT_EQ(heading.skipRange, 7);
    }
}

}  // namespace
}  // namespace vesk::test
