#pragma once

// The partition table of a whole disk (or a file standing in for one), read through libfdisk.

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::filesystems {

struct Partition {
    std::size_t number = 0;  // as the table numbers it: 1 for sdb1
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string typeName;  // the table's name for the partition's type ("Linux filesystem")
    std::string name;      // GPT: the partition's own name

    std::uint64_t end() const { return offset + size; }
};

struct PartitionTable {
    enum class Scheme { None, Mbr, Gpt };
    Scheme scheme = Scheme::None;
    std::uint64_t sectorBytes = 512;
    std::uint64_t diskBytes = 0;
    std::vector<Partition> partitions;  // by offset; extended MBR containers are left out
    std::vector<Partition> containers;  // extended MBR containers: they bound their logical partitions
    // GPT: the backup table and header that follow the last usable sector.
    std::uint64_t backupBytes = 0;
    std::string error;                  // set when the disk could not be read
};

const char* schemeName(PartitionTable::Scheme scheme);

PartitionTable readPartitionTable(const std::string& diskPath);

// The partitions and containers that a disk of `diskBytes` cannot hold: each must end within it,
// on GPT with room for the backup table and header after it. In disk order.
std::vector<Partition> partitionsBeyond(const PartitionTable& table, std::uint64_t diskBytes);

// The least a disk must hold to take the table with every partition; 0 when the table could not
// be read or there is none (then the whole disk is needed).
std::uint64_t bytesNeeded(const PartitionTable& table);

// Moves a GPT's backup header and table to the disk's end (and its last usable sector with
// them), as after a copy onto a disk of another size, also a smaller one whose end lies before
// the backup the primary header names, as long as every partition ends before the new backup.
// Empty on success, else why not.
std::string moveGptBackupToEnd(const std::string& diskPath);

}  // namespace vesk::filesystems
