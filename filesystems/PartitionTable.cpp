/*
 * Reads MBR and GPT partition tables through libfdisk and uses their layout to tell how much of a
 * disk its table and partitions need, and which partitions would not fit on a smaller disk.
 * readPartitionTable fills the PartitionTable that partitionsBeyond and bytesNeeded work from,
 * including on GPT the room of the backup table at the disk's end. moveGptBackupToEnd has libfdisk
 * rewrite a GPT so its backup sits at the disk's end, first adjusting the primary header by hand
 * when libfdisk would not see the table.
 */
#include "filesystems/PartitionTable.h"

#include <fcntl.h>
#include <libfdisk/libfdisk.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "filesystems/LittleEndian.h"
#include "platform/FileHandle.h"
#include "platform/SystemText.h"

namespace vesk::filesystems {
namespace {

struct FreeContext {
    void operator()(fdisk_context* context) const { fdisk_unref_context(context); }
};
using Context = std::unique_ptr<fdisk_context, FreeContext>;

// Size of one GPT entry: it sizes the backup table and is the smallest entry size accepted from a
// header.
constexpr std::uint64_t kGptEntryBytes = 128;  // what libfdisk writes and reads

// The CRC-32 of GPT headers and tables (the one of zlib and Ethernet).
std::uint32_t crc32(std::span<const std::byte> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // The table is built once, on first use; each CRC starts from all ones and is inverted
            // at the end.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::byte b : bytes) crc = table[(crc ^ std::to_integer<std::uint8_t>(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putLe(std::span<std::byte> bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    // Writes the low `width` bytes of value, lowest first, the inverse of readLe: 0x1234 with
    // width 2 gives 0x34 0x12.
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = std::byte(value >> (8 * i));
}

// libfdisk takes a GPT whose primary header reaches past the disk's end for no GPT at all. On a
// disk smaller than the one the table was made for, the primary header is made to name the
// disk's own last sector for the backup (and the last usable sector before its table), so that
// libfdisk reads it and writes the rest. Nothing is changed when a partition would end past the
// new last usable sector. Empty on success or when nothing needed a change, else why not.
std::string fitPrimaryGptHeader(const std::string& diskPath, const PartitionTable& table) {
    const std::uint64_t sector = table.sectorBytes;
    // Disks under four sectors, and sectors under 512 bytes, are refused before the disk is
    // opened.
    if (sector < 512 || table.diskBytes < 4 * sector) return "the disk is too small for a GPT";
    // Opened read-write, since the header may be rewritten in place.
    platform::FileHandle disk = platform::openStorage(diskPath, O_RDWR);
    if (!disk.valid()) return platform::describeError(errno);
    std::vector<std::byte> header(sector);
    // The primary header is read from the second sector, one sector in.
    if (auto read = platform::readFully(disk.fd(), sector, header); !read) return platform::describeError(read.error);
    if (std::memcmp(header.data(), "EFI PART", 8) != 0) return "the disk has no GPT";
    const std::uint32_t headerBytes = le32(header, 12);
    if (headerBytes < 92 || headerBytes > sector) return "the GPT header is damaged";
    const std::uint32_t storedCrc = le32(header, 16);
    // The CRC field is zeroed before the first headerBytes bytes are summed, since the stored CRC
    // covers the header with that field at zero.
    putLe(header, 16, 0, 4);
    if (crc32({header.data(), headerBytes}) != storedCrc) return "the GPT header is damaged (its CRC differs)";
    const std::uint64_t lastSector = table.diskBytes / sector - 1;
    const std::uint64_t alternate = le64(header, 32), lastUsable = le64(header, 48);
    // The alternate (backup) header's sector is at 32 and the last usable sector at 48. When the
    // backup already lies on the disk and the usable area ends before the last sector, nothing is
    // written; the CRC is only restored in the memory copy.
    if (alternate <= lastSector && lastUsable < lastSector) {
        putLe(header, 16, storedCrc, 4);
        return {};
    }
    // The entry array's first sector is at 72, the entry count at 80 and the entry size at 84.
    const std::uint64_t entriesAt = le64(header, 72), entryCount = le32(header, 80), entryBytes = le32(header, 84);
    if (entryBytes < kGptEntryBytes || entryCount == 0 || entryCount > 65536) return "the GPT header is damaged";
    // Entry table sectors, rounded up: 128 entries of 128 bytes on 512-byte sectors take 32
    // sectors.
    const std::uint64_t tableSectors = (entryCount * entryBytes + sector - 1) / sector;
    if (lastSector < tableSectors + 2 || entriesAt + tableSectors > lastSector) return "the disk is too small for its GPT";
    // The backup table lies just before the backup header in the last sector: with 32 table
    // sectors and a last sector of 999999, the last usable sector becomes 999966.
    const std::uint64_t newLastUsable = lastSector - 1 - tableSectors;
    std::vector<std::byte> entries(tableSectors * sector);
    if (auto read = platform::readFully(disk.fd(), entriesAt * sector, entries); !read) return platform::describeError(read.error);
    for (std::uint64_t i = 0; i < entryCount; ++i) {
        const std::span<const std::byte> entry(entries.data() + i * entryBytes, entryBytes);
        // An entry is in use when its first 16 bytes, the type GUID, are not all zero; bytes 40 to
        // 47 hold its last sector.
        const bool used = std::any_of(entry.begin(), entry.begin() + 16, [](std::byte b) { return b != std::byte{0}; });
        if (used && le64(entry, 40) > newLastUsable)
            return "partition " + std::to_string(i + 1) + " ends past the disk's last usable sector";
    }
    // Only the primary header is rewritten, its CRC recomputed last over the changed fields;
    // libfdisk writes the backup afterwards.
    putLe(header, 32, lastSector, 8);
    putLe(header, 48, newLastUsable, 8);
    putLe(header, 16, crc32({header.data(), headerBytes}), 4);
    if (auto written = platform::writeFully(disk.fd(), sector, header); !written) return platform::describeError(written.error);
    // Synced so that libfdisk, opening the disk anew, reads the changed header.
    if (::fsync(disk.fd()) != 0) return platform::describeError(errno);
    return {};
}

}  // namespace

const char* schemeName(PartitionTable::Scheme scheme) {
    switch (scheme) {
        case PartitionTable::Scheme::Mbr: return "MBR";
        case PartitionTable::Scheme::Gpt: return "GPT";
        case PartitionTable::Scheme::None: break;
    }
    return "none";
}

// The device is assigned read-only (the 1 passed to fdisk_assign_device). A disk with no table
// comes back with scheme None and no error; a table of another kind sets an error.
PartitionTable readPartitionTable(const std::string& diskPath) {
    PartitionTable table;
    Context context(fdisk_new_context());
    if (!context) {
        table.error = "no memory";
        return table;
    }
    if (const int code = fdisk_assign_device(context.get(), diskPath.c_str(), 1); code != 0) {
        table.error = std::strerror(-code);
        return table;
    }
    table.sectorBytes = fdisk_get_sector_size(context.get());
    table.diskBytes = fdisk_get_nsectors(context.get()) * table.sectorBytes;
    if (!fdisk_has_label(context.get())) return table;
    const char* label = fdisk_label_get_name(fdisk_get_label(context.get(), nullptr));
    if (std::strcmp(label, "gpt") == 0) {
        table.scheme = PartitionTable::Scheme::Gpt;
    } else if (std::strcmp(label, "dos") == 0) {
        table.scheme = PartitionTable::Scheme::Mbr;
    } else {
        table.error = std::string("a partition table of the kind '") + label + "', which is not read here";
        return table;
    }
    fdisk_table* partitions = nullptr;
    if (fdisk_get_partitions(context.get(), &partitions) != 0) {
        table.error = "its partitions cannot be read";
        return table;
    }
    fdisk_iter* iterator = fdisk_new_iter(FDISK_ITER_FORWARD);
    fdisk_partition* partition = nullptr;
    while (iterator != nullptr && fdisk_table_next_partition(partitions, iterator, &partition) == 0) {
        // Entries lacking a start or a size are skipped; numbers are 1-based, so libfdisk's partno
        // 0 becomes number 1.
        if (!fdisk_partition_has_start(partition) || !fdisk_partition_has_size(partition)) continue;
        Partition entry;
        entry.number = fdisk_partition_get_partno(partition) + 1;
        entry.offset = fdisk_partition_get_start(partition) * table.sectorBytes;
        entry.size = fdisk_partition_get_size(partition) * table.sectorBytes;
        if (const fdisk_parttype* type = fdisk_partition_get_type(partition))
            if (const char* name = fdisk_parttype_get_name(type)) entry.typeName = name;
        if (const char* name = fdisk_partition_get_name(partition)) entry.name = name;
        (fdisk_partition_is_container(partition) ? table.containers : table.partitions).push_back(std::move(entry));
    }
    fdisk_free_iter(iterator);
    fdisk_unref_table(partitions);
    std::sort(table.partitions.begin(), table.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.offset < b.offset; });
    if (table.scheme == PartitionTable::Scheme::Gpt) {
        // The backup GPT at the disk's end: the entry array rounded up to whole sectors, plus one
        // sector for the backup header. 128 entries on 512-byte sectors give 16384 + 512 = 16896
        // bytes.
        const std::uint64_t tableBytes = fdisk_get_npartitions(context.get()) * kGptEntryBytes;
        table.backupBytes = (tableBytes + table.sectorBytes - 1) / table.sectorBytes * table.sectorBytes + table.sectorBytes;
    }
    return table;
}

std::vector<Partition> partitionsBeyond(const PartitionTable& table, std::uint64_t diskBytes) {
    std::vector<Partition> beyond;
    // Each partition's and container's end plus backupBytes is compared with diskBytes, so on GPT
    // the backup table must fit after it too.
    for (const auto* list : {&table.partitions, &table.containers})
        for (const Partition& partition : *list)
            if (partition.end() + table.backupBytes > diskBytes) beyond.push_back(partition);
    std::sort(beyond.begin(), beyond.end(), [](const Partition& a, const Partition& b) { return a.offset < b.offset; });
    return beyond;
}

std::uint64_t bytesNeeded(const PartitionTable& table) {
    // Zero when the table could not be read or the disk has none.
    if (!table.error.empty() || table.scheme == PartitionTable::Scheme::None) return 0;
    // The table itself: the first sector, and on GPT the primary header and table after it.
    std::uint64_t end = table.sectorBytes + table.backupBytes;
    for (const auto* list : {&table.partitions, &table.containers})
        for (const Partition& partition : *list) end = std::max(end, partition.end() + table.backupBytes);
    return end;
}

std::string moveGptBackupToEnd(const std::string& diskPath) {
    const PartitionTable seen = readPartitionTable(diskPath);
    // A zero disk size means the disk was not read; its error, if any, is returned.
    if (seen.diskBytes == 0) return seen.error.empty() ? "the disk cannot be read" : seen.error;
    // When libfdisk saw no GPT, the cause may be a primary header pointing past a smaller disk's
    // end; fitPrimaryGptHeader adjusts that header, or says why it cannot, including when there is
    // no GPT at all.
    if (seen.scheme != PartitionTable::Scheme::Gpt)
        if (std::string problem = fitPrimaryGptHeader(diskPath, seen); !problem.empty()) return problem;
    Context context(fdisk_new_context());
    if (!context) return "no memory";
    // Assigned read-write this time (the 0), as the label is written.
    if (const int code = fdisk_assign_device(context.get(), diskPath.c_str(), 0); code != 0) return std::strerror(-code);
    if (!fdisk_is_label(context.get(), GPT)) return "the disk has no GPT";
    // libfdisk moves the backup to the end when the primary header says it lies elsewhere; the
    // write puts both headers and tables in place.
    if (const int code = fdisk_write_disklabel(context.get()); code != 0) return std::strerror(-code);
    // Without a sync of every disk (and its line on the terminal); the descriptor is synced.
    if (const int code = fdisk_deassign_device(context.get(), 1); code != 0) return std::strerror(-code);
    return {};
}

}  // namespace vesk::filesystems
