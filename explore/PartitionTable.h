#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::explore {

// One partition of a disk's table: its number as the table counts it (1 for the first), and
// its bytes on the disk.
struct PartitionSpan {
    unsigned number = 0;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    bool operator==(const PartitionSpan&) const = default;
};

// The partitions of the table on the disk (or disk image) at `path`, read with libfdisk: GPT,
// MBR with its logical partitions, and what else libfdisk knows; extended containers are left
// out, as they hold no file system. Empty for a disk without a table; nothing, with the reason,
// when the disk cannot be read.
std::optional<std::vector<PartitionSpan>> readPartitionTable(const std::string& path, std::string* problem = nullptr);

}  // namespace vesk::explore
