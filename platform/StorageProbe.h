#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::platform {

// Which file a path names: st_dev and st_ino. Two paths name the same file when these agree.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool known() const { return device != 0 || inode != 0; }
    bool operator==(const FileIdentity&) const = default;
};

// A run of bytes of one block device (`device`, its st_rdev) or, when `device` is 0, of one file.
struct StorageSpan {
    static constexpr std::uint64_t kToTheEnd = UINT64_MAX;

    std::uint64_t device = 0;
    FileIdentity file;
    std::uint64_t offset = 0;
    std::uint64_t length = kToTheEnd;

    bool operator==(const StorageSpan&) const = default;
};

// Whether two lists of spans share a byte: two spans of the same device or file whose ranges meet.
bool spansOverlap(const std::vector<StorageSpan>& a, const std::vector<StorageSpan>& b);

// What the system says about a disk, or a file standing in for one, or an image path, before a
// job is planned on it. Gathering it opens nothing for writing.
struct StorageProbe {
    enum class Kind { Missing, BlockDevice, RegularFile, Directory, Other };

    std::string path;
    Kind kind = Kind::Missing;
    int error = 0;  // errno when the path could not be examined (ENOENT for a missing one)

    std::uint64_t sizeBytes = 0;        // BLKGETSIZE64, or the file's length
    std::uint64_t bytesPerSector = 0;   // block devices: BLKSSZGET
    std::uint64_t sectorsPerTrack = 0;  // block devices: HDIO_GETGEO, 63 when it reports none
    std::uint64_t allocatedBytes = 0;   // regular files: the blocks a truncation would give back
    bool readOnly = false;              // BLKROGET, or a file that may not be written

    FileIdentity identity;               // of the device node or the file
    std::uint64_t deviceNumber = 0;      // block devices: st_rdev
    std::optional<FileIdentity> loopBacking;  // a loop device: the file it serves

    // The bytes the path reaches: first its own (a device's whole range, a file's whole length),
    // then beneath it a partition's range of its disk, a loop device's range of the device or
    // file it serves, a mapped device's members (wholly), and so on down to a bounded depth. Two
    // paths share storage when their spans overlap (spansOverlap).
    std::vector<StorageSpan> spans;

    // Block devices: file systems mounted from any device whose bytes meet this one's (the disk,
    // its partitions, a loop device over a range of it or of a device beneath it, that loop
    // device's partitions), swap areas on them, and devices stacked on it (device mapper, RAID,
    // loop devices over it), each as one line of text.
    std::vector<std::string> mountPoints;
    std::vector<std::string> swapAreas;
    std::vector<std::string> holders;

    // Files, folders and missing paths: the block devices that hold the bytes (blockDevicesHolding).
    std::vector<std::uint64_t> storedOn;

    bool exists() const { return kind != Kind::Missing; }
    bool inUse() const { return !mountPoints.empty() || !swapAreas.empty() || !holders.empty(); }
};

StorageProbe probeStorage(const std::string& path);

// The block devices that hold the bytes of the file at `path` (of its nearest existing folder when
// it does not exist yet): the device of its file system and that device's disk, and below them,
// followed through device-mapper and RAID members and through loop devices to the disks of their
// backing files (a bounded depth). Empty when the file system has no block device (tmpfs, a
// network file system, or btrfs, whose st_dev names no device).
std::vector<std::uint64_t> blockDevicesHolding(const std::string& path);

// st_rdev of a block device; 0 for anything else.
std::uint64_t deviceNumberOf(const std::string& path);

// The mount points in /proc/self/mountinfo text whose source device is one of `devices`
// (st_rdev values), with the kernel's octal escapes undone.
std::vector<std::string> mountPointsOf(const std::string& mountInfo, const std::vector<std::uint64_t>& devices);

// A field of /proc/self/mountinfo with the kernel's octal escapes (of blanks and backslashes) undone.
std::string unescapeMountField(const std::string& text);

}  // namespace vesk::platform
