// What a used-space run is given from a survey of its source. The risk: a disk whose table
// cannot be read given a domain of nothing (a copy of nothing that completes), a partition the
// layer cannot vouch for left out of the domain, and a log without a word on what was copied.

#include <gtest/gtest.h>

#include "disks/UsedSpace.h"

namespace vesk::test {
namespace {

using filesystems::ByteRange;

filesystems::VolumeSurvey volume(std::size_t number, std::uint64_t offset, std::uint64_t size, const char* type,
                                 filesystems::UsedSpace used) {
    filesystems::VolumeSurvey v;
    v.partition.number = number;
    v.partition.offset = offset;
    v.partition.size = size;
    v.fileSystem.type = type;
    v.used = std::move(used);
    return v;
}

std::string value(const engine::MessageText& row, const std::string& name) {
    for (const auto& [key, text] : row.values)
        if (key == name) return text;
    return {};
}

TEST(UsedSpace, TheDomainHoldsWhatTheLayerCannotVouchForAndEachPartitionHasItsRow) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    filesystems::DiskSurvey survey;
    survey.table.diskBytes = 100 * kMiB;
    survey.volumes.push_back(volume(1, kMiB, 40 * kMiB, "ext4", {std::vector<ByteRange>{{kMiB, 2 * kMiB}}, {}}));
    survey.volumes.push_back(volume(2, 41 * kMiB, 40 * kMiB, "crypto_LUKS", filesystems::UsedSpace::whole("it is encrypted (LUKS)")));
    const disks::UsedSpace used = disks::usedSpaceOf(survey);
    ASSERT_TRUE(used.domain.limited());
    // The table before partition 1, its used bytes, partition 2 whole and the space after it.
    EXPECT_EQ(used.domain.ranges(), (std::vector<engine::DomainRange>{{0, 3 * kMiB}, {41 * kMiB, 59 * kMiB}}));
    ASSERT_EQ(used.rows.size(), 2u);
    EXPECT_EQ(used.rows[0].key, "IDS_USED_SPACE_ROW");
    EXPECT_EQ(value(used.rows[0], "used"), "2.0 MiB");
    EXPECT_EQ(used.rows[1].key, "IDS_WHOLE_ROW");
    EXPECT_EQ(value(used.rows[1], "why"), "it is encrypted (LUKS)");

    struct Case {
        const char* name;
        std::string tableError;
        bool limited;
        const char* why;
    } cases[] = {
        {"a table that cannot be read: everything, whatever the disk's size", "Input/output error", false, "cannot be read"},
        {"no partition and no file system: the whole disk", "", true, "no partition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filesystems::DiskSurvey bare;
        bare.table.error = c.tableError;
        bare.table.diskBytes = c.tableError.empty() ? 100 * kMiB : 0;
        const disks::UsedSpace whole = disks::usedSpaceOf(bare);
        EXPECT_EQ(whole.domain.limited(), c.limited);
        if (c.limited) {
            EXPECT_EQ(whole.domain.ranges(), (std::vector<engine::DomainRange>{{0, 100 * kMiB}}));
        }
        ASSERT_EQ(whole.rows.size(), 1u);
        EXPECT_EQ(whole.rows[0].key, "IDS_WHOLE_ROW");
        EXPECT_NE(value(whole.rows[0], "why").find(c.why), std::string::npos) << value(whole.rows[0], "why");
    }
}

}  // namespace
}  // namespace vesk::test
