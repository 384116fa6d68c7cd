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
    std::string error;                  // set when the disk could not be read
};

const char* schemeName(PartitionTable::Scheme scheme);

PartitionTable readPartitionTable(const std::string& diskPath);

// Moves a GPT's backup header and table to the disk's end (and its last usable sector with
// them), as after a copy onto a disk of another size. Empty on success, else why not.
std::string moveGptBackupToEnd(const std::string& diskPath);

}  // namespace vesk::filesystems
