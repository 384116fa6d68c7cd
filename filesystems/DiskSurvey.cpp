/*
 * Surveys a disk and uses the survey for two jobs. The survey reads the partition table, probes
 * each volume's file system and, through a module for that type, finds its used space. bytesToRead
 * turns it into the byte ranges a copy has to read: gaps outside partitions, used ranges, or whole
 * partitions whose use is unknown. ownersOfDamage takes a survey made without used space, splits
 * damaged bytes into sectors and asks each volume's module, in a single request per volume, which
 * file or structure holds each sector.
 */
#include "filesystems/DiskSurvey.h"

#include <fcntl.h>

#include <algorithm>

#include "filesystems/ExfatFileSystem.h"
#include "filesystems/ExtFileSystem.h"
#include "filesystems/FatFileSystem.h"
#include "filesystems/NtfsFileSystem.h"
#include "filesystems/SwapArea.h"
#include "platform/FileHandle.h"
#include "platform/SystemText.h"

namespace vesk::filesystems {
namespace {

// A disk whose sectors a run can examine: at most this many per request, so that a disk that is
// mostly unreadable does not take the rest of the day.
constexpr std::uint64_t kMaxSectorsExamined = std::uint64_t{1} << 22;

// One pair of functions per readable file system type; moduleFor hands out pointers to
// function-local statics, so they stay valid for the whole run.
struct FileSystemModule {
    UsedSpace (*usedSpace)(const Volume&);
    ByteOwners (*owners)(const Volume&, const std::vector<std::uint64_t>&);
};

const FileSystemModule* moduleFor(const std::string& type) {
    static const FileSystemModule ext{extUsedSpace, extOwners}, ntfs{ntfsUsedSpace, ntfsOwners},
        fat{fatUsedSpace, fatOwners}, exfat{exfatUsedSpace, exfatOwners}, swap{swapUsedSpace, swapOwners};
    // FAT is known under libblkid's name "vfat"; any type not listed here gets no module and is
    // copied whole.
    if (type == "ext2" || type == "ext3" || type == "ext4") return &ext;
    if (type == "ntfs") return &ntfs;
    if (type == "vfat") return &fat;
    if (type == "exfat") return &exfat;
    if (type == "swap") return &swap;
    return nullptr;
}

std::string whyUnknown(const FileSystemIdentity& identity) {
    if (identity.type.empty()) return "no file system was recognised";
    if (identity.type == "LVM2_member") return "it is an LVM physical volume";
    if (identity.type == "crypto_LUKS") return "it is encrypted (LUKS)";
    return "its file system (" + identity.type + ") is not read here";
}

// Modules give ranges counted from the volume's first byte; this moves them to disk offsets. A
// range at 4096 in a partition at 1048576 becomes 1052672. When no ranges were found, the value is
// returned unchanged.
UsedSpace onDisk(UsedSpace used, std::uint64_t offset) {
    if (used.ranges)
        for (ByteRange& range : *used.ranges) range.offset += offset;
    return used;
}

// The whole-disk volume keeps Partition's default number, which description and the probe loop
// treat as "the disk" when it is 0.
std::vector<Partition> volumesOf(const PartitionTable& table) {
    if (!table.partitions.empty()) return table.partitions;
    // A disk without a table may hold one file system from its first byte (a FAT boot sector
    // also reads as an empty MBR).
    Partition whole;
    whole.size = table.diskBytes;
    return {whole};
}

}  // namespace

std::uint64_t VolumeSurvey::bytesToCopy() const {
    // Without known used ranges, the whole partition is copied.
    return used.ranges ? totalLength(*used.ranges) : partition.size;
}

std::string VolumeSurvey::description() const {
    // Gives, for example, partition 2 (ext4, label "home").
    std::string text = partition.number == 0 ? "the disk" : "partition " + std::to_string(partition.number);
    text += " (" + (fileSystem.type.empty() ? std::string("no file system") : fileSystem.type);
    if (!fileSystem.label.empty()) text += ", label \"" + fileSystem.label + "\"";
    return text + ")";
}

DiskSurvey surveyDisk(const std::string& diskPath, bool usedSpace, const std::string& wholeBecause) {
    DiskSurvey survey;
    survey.table = readPartitionTable(diskPath);
    platform::FileHandle disk = platform::openStorage(diskPath, O_RDONLY);
    if (!disk.valid()) {
        survey.table.error = platform::describeError(errno);
        return survey;
    }
    // A table that cannot be read leaves the disk to be copied whole: its size must be known.
    if (std::uint64_t size = 0; survey.table.diskBytes == 0 && platform::sizeOf(disk.fd(), size)) survey.table.diskBytes = size;
    // A table error leaves no volumes, so bytesToRead copies the whole disk.
    if (!survey.table.error.empty()) return survey;
    for (const Partition& partition : volumesOf(survey.table)) {
        VolumeSurvey volume;
        volume.partition = partition;
        const Volume range{diskPath, disk.fd(), partition.offset, partition.size};
        volume.fileSystem = probeFileSystem(range);
        // Nothing found on a disk without a table: no volume to show.
        if (partition.number == 0 && volume.fileSystem.type.empty()) break;
        const FileSystemModule* module = moduleFor(volume.fileSystem.type);
        // The checks run in order: used space not asked for, no module for the type, a caller's
        // reason to copy whole, and only then the module itself.
        if (!usedSpace) {
            volume.used = UsedSpace::whole("its used space was not asked for");
        } else if (!module) {
            volume.used = UsedSpace::whole(whyUnknown(volume.fileSystem));
        } else if (!wholeBecause.empty()) {
            volume.used = UsedSpace::whole(wholeBecause);
        } else {
            volume.used = onDisk(module->usedSpace(range), partition.offset);
        }
        survey.volumes.push_back(std::move(volume));
    }
    return survey;
}

std::vector<ByteRange> bytesToRead(const DiskSurvey& survey) {
    // A table that could not be read gives one range covering the whole disk.
    if (!survey.table.error.empty()) return {{0, survey.table.diskBytes}};
    std::vector<ByteRange> ranges;
    std::uint64_t covered = 0;  // everything before it is either a gap (taken) or a partition
    for (const VolumeSurvey& volume : survey.volumes) {
        const Partition& partition = volume.partition;
        // Gaps before each partition are read too, as they may hold the table or boot code.
        // Example: a 100-byte disk with a partition at 10 of 50 bytes using only {20,5} gives
        // {0,10}, {20,5} and {60,40}.
        if (partition.offset > covered) ranges.push_back({covered, partition.offset - covered});
        if (volume.used.ranges)
            ranges.insert(ranges.end(), volume.used.ranges->begin(), volume.used.ranges->end());
        else
            ranges.push_back({partition.offset, partition.size});
        // The max keeps covered from going back when a partition ends inside one already passed.
        covered = std::max(covered, partition.end());
    }
    if (survey.table.diskBytes > covered) ranges.push_back({covered, survey.table.diskBytes - covered});
    // Normalizing sorts the ranges and joins those that touch, such as a gap running straight into
    // a used range.
    return normalized(std::move(ranges));
}

std::vector<OwnedBytes> ownersOfDamage(const std::string& diskPath, const std::vector<ByteRange>& damaged) {
    // Used space is not needed here, only each volume's bounds and type.
    const DiskSurvey survey = surveyDisk(diskPath, false);
    const std::uint64_t sector = survey.table.sectorBytes;
    std::vector<std::uint64_t> sectors;
    for (const ByteRange& range : normalized(damaged))
        for (std::uint64_t at = range.offset / sector * sector; at < range.end() && sectors.size() < kMaxSectorsExamined; at += sector)
            sectors.push_back(at);

    std::vector<OwnedBytes> rows;
    // Sectors that follow one another with the same partition and owner go into a single row,
    // which grows by one sector each time.
    auto add = [&](std::uint64_t at, const std::string& partition, const ByteOwner& owner) {
        if (!rows.empty() && rows.back().range.end() == at && rows.back().partition == partition && rows.back().owner == owner) {
            rows.back().range.length += sector;
            return;
        }
        rows.push_back({{at, sector}, partition, owner});
    };

    platform::FileHandle disk = platform::openStorage(diskPath, O_RDONLY);
    // Per partition, all its sectors in one request: each module walks its tree once.
    std::vector<std::pair<std::uint64_t, OwnedBytes>> answered;
    for (const VolumeSurvey& volume : survey.volumes) {
        std::vector<std::uint64_t> inside;
        for (std::uint64_t at : sectors)
            if (at >= volume.partition.offset && at < volume.partition.end()) inside.push_back(at - volume.partition.offset);
        if (inside.empty()) continue;
        const FileSystemModule* module = moduleFor(volume.fileSystem.type);
        ByteOwners owners;
        // Each sector still gets an Unknown owner with a reason, so owners[i] below has an entry
        // for each sector inside.
        if (!survey.table.error.empty() || !disk.valid())
            owners.assign(inside.size(), {ByteOwner::Kind::Unknown, "the disk cannot be read"});
        else if (!module)
            owners.assign(inside.size(), {ByteOwner::Kind::Unknown, whyUnknown(volume.fileSystem)});
        else
            owners = module->owners({diskPath, disk.fd(), volume.partition.offset, volume.partition.size}, inside);
        for (std::size_t i = 0; i < inside.size(); ++i)
            answered.push_back({inside[i] + volume.partition.offset, {{}, volume.description(), owners[i]}});
    }
    // Sorting answered puts it in the same ascending order as sectors, so one forward pass can
    // pair the two lists.
    std::sort(answered.begin(), answered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t next = 0;
    for (std::uint64_t at : sectors) {
        if (next < answered.size() && answered[next].first == at) {
            add(at, answered[next].second.partition, answered[next].second.owner);
            ++next;
            continue;
        }
        // A sector inside no volume is reported as the table or unpartitioned space.
        add(at, {}, {ByteOwner::Kind::Metadata, "partition table or space outside every partition"});
    }
    return rows;
}

}  // namespace vesk::filesystems
