/*
 * Reads a disk's partition table read-only through libfdisk and turns each real partition into a
 * number and a byte span. A disk with no label gives an empty list, not a failure. Sizes come from
 * libfdisk in sectors and are multiplied by the context's sector size: a partition starting at
 * sector 2048 with 512-byte sectors begins at byte 1048576.
 */
#include "explore/PartitionTable.h"

#include <cerrno>
#include <cstring>
#include <libfdisk.h>
#include <memory>

namespace vesk::explore {

std::optional<std::vector<PartitionSpan>> readPartitionTable(const std::string& path, std::string* problem) {
    std::unique_ptr<fdisk_context, void (*)(fdisk_context*)> context(fdisk_new_context(), fdisk_unref_context);
    if (!context) {
        if (problem != nullptr) *problem = "not enough memory";
        return std::nullopt;
    }
    // The last argument opens the device read-only; libfdisk returns a negative errno, hence the
    // negation for strerror.
    if (int error = fdisk_assign_device(context.get(), path.c_str(), 1); error != 0) {
        if (problem != nullptr) *problem = std::strerror(-error);
        return std::nullopt;
    }
    std::vector<PartitionSpan> partitions;
    if (!fdisk_has_label(context.get())) return partitions;
    fdisk_table* table = nullptr;
    if (fdisk_get_partitions(context.get(), &table) != 0 || table == nullptr) {
        if (problem != nullptr) *problem = "the partition table cannot be read";
        return std::nullopt;
    }
    // The table and iterator are released by libfdisk's own unref and free, on every return path.
    std::unique_ptr<fdisk_table, void (*)(fdisk_table*)> tableOwner(table, fdisk_unref_table);
    std::unique_ptr<fdisk_iter, void (*)(fdisk_iter*)> iterator(fdisk_new_iter(FDISK_ITER_FORWARD), fdisk_free_iter);
    const std::uint64_t sector = fdisk_get_sector_size(context.get());
    fdisk_partition* partition = nullptr;
    // If no iterator could be made, no partitions are read and the list comes back empty.
    while (iterator && fdisk_table_next_partition(table, iterator.get(), &partition) == 0) {
        if (fdisk_partition_is_container(partition) || !fdisk_partition_has_start(partition) ||
            !fdisk_partition_has_size(partition) || !fdisk_partition_has_partno(partition))
            continue;
        // libfdisk counts partitions from 0; the span's number counts from 1.
        partitions.push_back({static_cast<unsigned>(fdisk_partition_get_partno(partition) + 1),
                              fdisk_partition_get_start(partition) * sector,
                              fdisk_partition_get_size(partition) * sector});
    }
    return partitions;
}

}  // namespace vesk::explore
