#pragma once

// A whole disk as the file-system layer sees it: its partition table, what each partition
// holds, which of its bytes each file system uses, and what owns a given byte.

#include <cstdint>
#include <string>
#include <vector>

#include "filesystems/ByteRange.h"
#include "filesystems/FileSystemAnswers.h"
#include "filesystems/FileSystemProbe.h"
#include "filesystems/PartitionTable.h"

namespace vesk::filesystems {

struct VolumeSurvey {
    Partition partition;  // a disk without a table that holds a file system: one spanning it
    FileSystemIdentity fileSystem;
    // On the disk: the file system's used bytes, or (without ranges) the whole partition and why.
    UsedSpace used;

    std::uint64_t bytesToCopy() const;
    // "partition 2 (ntfs, label "data")"
    std::string description() const;
};

struct DiskSurvey {
    PartitionTable table;
    std::vector<VolumeSurvey> volumes;
};

// Reads the table and each partition's file system from the disk at `diskPath` itself; no
// partition device is needed. With `usedSpace`, each file system's used bytes are read too.
// `wholeBecause`, when given, keeps every partition whole with that reason (a file system on the
// disk is mounted and may change while it is read).
DiskSurvey surveyDisk(const std::string& diskPath, bool usedSpace, const std::string& wholeBecause = {});

// The bytes of the disk to read: the table and the gaps between partitions, each partition's
// used bytes or the whole partition; the whole disk when its table cannot be read. Sorted and
// joined.
std::vector<ByteRange> bytesToRead(const DiskSurvey& survey);

// A disk's byte and what holds it.
struct OwnedBytes {
    ByteRange range;          // on the disk
    std::string partition;    // VolumeSurvey::description, or empty outside every partition
    ByteOwner owner;
};

// What holds each sector of `damaged` (ranges on the disk), one row per run of sectors with the
// same owner, in disk order.
std::vector<OwnedBytes> ownersOfDamage(const std::string& diskPath, const std::vector<ByteRange>& damaged);

}  // namespace vesk::filesystems
