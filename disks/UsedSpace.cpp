/*
 * Turns a disk survey into the read domain of a used-space copy and one log row per volume.
 * planUsedSpace surveys the disk at plan time and passes along mountedBecause's reason, so a
 * mounted disk keeps its partitions whole. It then stores the domain and rows in the job plan. A
 * table that cannot be read gives a single whole-disk row and no domain.
 */
#include "disks/UsedSpace.h"

#include <cstdio>

#include "platform/StorageProbe.h"

namespace vesk::disks {
namespace {

// 1572864 bytes gives "1.5 MiB"; snprintf keeps the text within the 32-byte buffer.
std::string mebibytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The number and file system values always come first, then the extra pairs in the order given.
engine::MessageText row(const char* key, std::string number, std::string fileSystem,
                        std::vector<std::pair<std::string, std::string>> more) {
    engine::MessageText text{key, config::kProductSection, {}, {{"number", std::move(number)}, {"filesystem", std::move(fileSystem)}}};
    for (auto& value : more) text.values.push_back(std::move(value));
    return text;
}

}  // namespace

std::string mountedBecause(const std::string& diskPath) {
    const platform::StorageProbe probe = platform::probeStorage(diskPath);
    // Only the first mount point is named in the reason.
    return probe.mountPoints.empty() ? std::string() : "a file system of the disk is mounted (" + probe.mountPoints.front() + ")";
}

UsedSpace usedSpaceOf(const filesystems::DiskSurvey& survey) {
    UsedSpace used;
    // A disk whose table cannot be read is read whole: without a domain, whatever its size.
    if (!survey.table.error.empty()) {
        used.rows.push_back(row("IDS_WHOLE_ROW", "-", "-", {{"why", "the partition table cannot be read: " + survey.table.error}}));
        return used;
    }
    std::vector<engine::DomainRange> ranges;
    // Ranges keep the order that bytesToRead gives them.
    for (const filesystems::ByteRange& range : filesystems::bytesToRead(survey)) ranges.push_back({range.offset, range.length});
    used.domain = engine::ReadDomain::of(std::move(ranges));
    // Even with no volumes, the domain built from bytesToRead is kept, and a whole-disk row
    // explains why.
    if (survey.volumes.empty())
        used.rows.push_back(row("IDS_WHOLE_ROW", "-", "-", {{"why", "no partition or file system was found on the disk"}}));
    for (const filesystems::VolumeSurvey& volume : survey.volumes) {
        // A partition number of 0 is shown as "-".
        const std::string number = volume.partition.number == 0 ? "-" : std::to_string(volume.partition.number);
        std::string fileSystem = volume.fileSystem.type.empty() ? "-" : volume.fileSystem.type;
        // The label follows the type in quotes, as in ext4, "home".
        if (!volume.fileSystem.label.empty()) fileSystem += ", \"" + volume.fileSystem.label + "\"";
        // A volume whose used ranges are known gets used and total sizes; otherwise it is copied
        // whole and its row gives the survey's reason.
        if (volume.used.ranges)
            used.rows.push_back(row("IDS_USED_SPACE_ROW", number, fileSystem,
                                    {{"used", mebibytes(volume.bytesToCopy())}, {"size", mebibytes(volume.partition.size)}}));
        else
            used.rows.push_back(row("IDS_WHOLE_ROW", number, fileSystem, {{"why", volume.used.whyWhole}}));
    }
    return used;
}

void planUsedSpace(engine::JobPlan& plan, const std::string& diskPath) {
    UsedSpace used = usedSpaceOf(filesystems::surveyDisk(diskPath, true, mountedBecause(diskPath)));
    plan.usedDomain = std::move(used.domain);
    plan.usedDomainRows = std::move(used.rows);
}

}  // namespace vesk::disks
