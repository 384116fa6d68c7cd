/*
 * Reads a source's partition table and records the least a destination must hold. When the
 * destination is smaller than that, it explains which partitions would not fit. After a shortened
 * copy, it moves a GPT's backup to the destination's end. For an image, at most the first MiB of
 * data goes into an in-memory file as large as the image's data, so libfdisk can read it by path
 * like a disk. Each failure is carried as the table's error text, and fitOf still derives
 * neededBytes from that table.
 */
#include "disks/PartitionFit.h"

#include <algorithm>
#include <vector>

#include "engine/ImageReader.h"
#include "platform/MemoryFile.h"
#include "platform/SystemText.h"

namespace vesk::disks {
namespace {

// Enough for the MBR and a GPT's primary header and table; logical partitions lie inside their
// extended container, which the first sector bounds.
constexpr std::uint64_t kTableBytes = 1 << 20;

// neededBytes is computed before the table is moved into the result; the other order would read a
// moved-from table.
PartitionFit fitOf(filesystems::PartitionTable table) {
    PartitionFit fit;
    fit.neededBytes = filesystems::bytesNeeded(table);
    fit.table = std::move(table);
    return fit;
}

// 734003200 gives "734003200 bytes (700 MiB)"; 1000 gives "1000 bytes", because the MiB part is
// shown only for exact multiples.
std::string bytesText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::string text = std::to_string(bytes) + " bytes";
    return bytes % kMiB == 0 ? text + " (" + std::to_string(bytes / kMiB) + " MiB)" : text;
}

}  // namespace

PartitionFit partitionFitOfDisk(const std::string& diskPath) { return fitOf(filesystems::readPartitionTable(diskPath)); }

PartitionFit partitionFitOfImage(const std::string& imagePath) {
    // Holds only an error text; passed through fitOf like a table that was read.
    filesystems::PartitionTable unread;
    auto opened = engine::ImageReader::open(imagePath);
    std::uint64_t dataBytes = 0;
    // Covers both an image that cannot be opened and one whose data size is unknown; the reader's
    // own problem text is used when it has one.
    if (!opened.reader || !opened.reader->size(dataBytes)) {
        unread.error = opened.problem.empty() ? "the image cannot be read" : opened.problem;
        return fitOf(std::move(unread));
    }
    // libfdisk reads a disk by path: the image's first bytes in a file of the disk's size.
    std::vector<std::byte> start(std::min(dataBytes, kTableBytes));
    if (auto read = opened.reader->readAt(0, start); !read) {
        unread.error = platform::describeError(read.error);
        return fitOf(std::move(unread));
    }
    const platform::FileHandle disk = platform::memoryFileWithStart(dataBytes, start);
    // When the in-memory file cannot be made, the failure is described from errno.
    if (!disk.valid()) {
        unread.error = platform::describeError(errno);
        return fitOf(std::move(unread));
    }
    // The handle stays open until this function returns, so the path of its descriptor is still
    // valid while readPartitionTable reads it.
    return fitOf(filesystems::readPartitionTable(platform::pathOfDescriptor(disk)));
}

std::string partitionsNotFitting(const PartitionFit& fit, std::uint64_t destinationBytes) {
    // No readable table means there is no partition list to name.
    if (fit.neededBytes == 0) return {};
    std::string text;
    for (const filesystems::Partition& partition : filesystems::partitionsBeyond(fit.table, destinationBytes)) {
        if (!text.empty()) text += "; ";
        text += "partition " + std::to_string(partition.number);
        // The partition's own name is preferred, then its type name; with neither, only the number
        // and end are given.
        const std::string& name = !partition.name.empty() ? partition.name : partition.typeName;
        if (!name.empty()) text += " (" + name + ")";
        text += " ends at " + bytesText(partition.end());
    }
    // No partition ends past the destination, yet more bytes are needed, as when only a GPT's
    // backup is in the way. For example, a need of 629161984 bytes against 629145600 gives the
    // table-needs text.
    if (text.empty())
        return fit.neededBytes > destinationBytes ? "the partition table needs " + bytesText(fit.neededBytes) +
                                                        ", more than the " + bytesText(destinationBytes) + " of the destination"
                                                  : std::string();
    // The GPT backup size is added once, after the whole list.
    if (fit.table.backupBytes != 0) text += ", with " + std::to_string(fit.table.backupBytes) + " bytes of GPT backup after it";
    return text + ", past the " + bytesText(destinationBytes) + " of the destination";
}

std::string fitTableToDestination(const PartitionFit& fit, const std::string& destinationPath) {
    // Any table other than GPT needs no change, so the empty text means nothing was done and
    // nothing failed.
    if (fit.table.scheme != filesystems::PartitionTable::Scheme::Gpt) return {};
    return filesystems::moveGptBackupToEnd(destinationPath);
}

}  // namespace vesk::disks
