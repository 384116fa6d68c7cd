#include "filesystems/PartitionTable.h"

#include <libfdisk/libfdisk.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vesk::filesystems {
namespace {

struct FreeContext {
    void operator()(fdisk_context* context) const { fdisk_unref_context(context); }
};
using Context = std::unique_ptr<fdisk_context, FreeContext>;

}  // namespace

const char* schemeName(PartitionTable::Scheme scheme) {
    switch (scheme) {
        case PartitionTable::Scheme::Mbr: return "MBR";
        case PartitionTable::Scheme::Gpt: return "GPT";
        case PartitionTable::Scheme::None: break;
    }
    return "none";
}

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
        if (fdisk_partition_is_container(partition) || !fdisk_partition_has_start(partition) ||
            !fdisk_partition_has_size(partition))
            continue;
        Partition entry;
        entry.number = fdisk_partition_get_partno(partition) + 1;
        entry.offset = fdisk_partition_get_start(partition) * table.sectorBytes;
        entry.size = fdisk_partition_get_size(partition) * table.sectorBytes;
        if (const fdisk_parttype* type = fdisk_partition_get_type(partition))
            if (const char* name = fdisk_parttype_get_name(type)) entry.typeName = name;
        if (const char* name = fdisk_partition_get_name(partition)) entry.name = name;
        table.partitions.push_back(std::move(entry));
    }
    fdisk_free_iter(iterator);
    fdisk_unref_table(partitions);
    std::sort(table.partitions.begin(), table.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.offset < b.offset; });
    return table;
}

std::string moveGptBackupToEnd(const std::string& diskPath) {
    Context context(fdisk_new_context());
    if (!context) return "no memory";
    if (const int code = fdisk_assign_device(context.get(), diskPath.c_str(), 0); code != 0) return std::strerror(-code);
    if (!fdisk_is_label(context.get(), GPT)) return "the disk has no GPT";
    // libfdisk moves the backup to the end when the primary header says it lies elsewhere; the
    // write puts both headers and tables in place.
    if (const int code = fdisk_write_disklabel(context.get()); code != 0) return std::strerror(-code);
    if (const int code = fdisk_deassign_device(context.get(), 0); code != 0) return std::strerror(-code);
    return {};
}

}  // namespace vesk::filesystems
