/*
 * Answers the used-space and byte-owner questions for NTFS by mounting the volume read-only in
 * libntfs-3g through device operations that read only the volume's byte range of the disk.
 * mountNtfs ties the libntfs-3g device to a heap-held Mounted, whose destructor unmounts.
 * ntfsUsedSpace answers whole for a dirty volume, a log file awaiting recovery or a bitmap that
 * leaves $MFT or $Bitmap unmarked, and otherwise lists every cluster the bitmap marks used.
 * ntfsOwners maps wanted clusters to the MFT records whose non-resident attributes cover them,
 * then names each record by following parent links to the root.
 */
#include "filesystems/NtfsFileSystem.h"

#include <linux/fs.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>
#include <cstddef>

#include "platform/FileHandle.h"

extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/logfile.h>
#include <ntfs-3g/logging.h>
#include <ntfs-3g/runlist.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>
}

namespace vesk::filesystems {
namespace {

// The device libntfs-3g reads: the volume's range of the disk, read-only.
struct RangeDevice {
    // Not owned: the Volume must outlive the mount that reads through it.
    const Volume* volume;
    // Byte offset inside the volume used by the seek and read operations; pread does not use it.
    s64 position = 0;
};

// d_private is the RangeDevice handed to ntfs_device_alloc in mountNtfs.
RangeDevice& rangeOf(struct ntfs_device* device) { return *static_cast<RangeDevice*>(device->d_private); }

// Reads at an offset counted from the volume's first byte, clamped to the volume's end: on a
// 1000-byte volume, 100 bytes at 950 yield 50, and a read at 1000 or beyond yields 0, as at end of
// file. Failures return -1 with errno set, the convention libntfs-3g expects.
s64 readRange(struct ntfs_device* device, void* buffer, s64 count, s64 offset) {
    const Volume& volume = *rangeOf(device).volume;
    if (offset < 0 || count < 0) {
        errno = EINVAL;
        return -1;
    }
    if (std::uint64_t(offset) >= volume.size) return 0;
    const std::uint64_t length = std::min<std::uint64_t>(count, volume.size - offset);
    if (!volume.read(offset, {static_cast<std::byte*>(buffer), length})) {
        errno = EIO;
        return -1;
    }
    return static_cast<s64>(length);
}

// Both write operations fail with EROFS and open marks the device read-only, so the mount cannot
// change the disk.
const struct ntfs_device_operations kRangeOperations = {
    .open = [](struct ntfs_device* device, int) -> int {
        NDevSetOpen(device);
        NDevSetReadOnly(device);
        return 0;
    },
    .close = [](struct ntfs_device* device) -> int {
        NDevClearOpen(device);
        return 0;
    },
    .seek = [](struct ntfs_device* device, s64 offset, int whence) -> s64 {
        RangeDevice& range = rangeOf(device);
        // SEEK_END counts from the volume's size, not the disk's; the position is not bounded
        // here, and reads past the end return 0.
        const s64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? range.position : s64(range.volume->size);
        range.position = base + offset;
        return range.position;
    },
    .read = [](struct ntfs_device* device, void* buffer, s64 count) -> s64 {
        RangeDevice& range = rangeOf(device);
        const s64 got = readRange(device, buffer, count, range.position);
        if (got > 0) range.position += got;
        return got;
    },
    .write = [](struct ntfs_device*, const void*, s64) -> s64 {
        errno = EROFS;
        return -1;
    },
    .pread = readRange,
    .pwrite = [](struct ntfs_device*, const void*, s64, s64) -> s64 {
        errno = EROFS;
        return -1;
    },
    .sync = [](struct ntfs_device*) -> int { return 0; },
    .stat = [](struct ntfs_device* device, struct stat* info) -> int {
        // libntfs-3g sees a block device of exactly the volume's size.
        std::memset(info, 0, sizeof *info);
        info->st_mode = S_IFBLK;
        info->st_size = static_cast<off_t>(rangeOf(device).volume->size);
        return 0;
    },
    .ioctl = [](struct ntfs_device* device, unsigned long request, void* argument) -> int {
        if (request == BLKGETSIZE64) {
            *static_cast<std::uint64_t*>(argument) = rangeOf(device).volume->size;
            return 0;
        }
        if (request == BLKSSZGET) {
            *static_cast<int*>(argument) = 512;
            return 0;
        }
        // Any other request is refused with ENOTTY, the usual answer for an unsupported ioctl.
        errno = ENOTTY;
        return -1;
    },
};

// Keeps the RangeDevice at a fixed heap address, since the device's private pointer points into
// it, and unmounts the volume when destroyed.
struct Mounted {
    RangeDevice range;
    ntfs_volume* volume = nullptr;

    ~Mounted() {
        if (volume != nullptr) ntfs_umount(volume, FALSE);
    }
};

// Mounts the volume read-only; null with the reason when it cannot.
std::unique_ptr<Mounted> mountNtfs(const Volume& volume, std::string& why) {
    // libntfs-3g's own log messages are discarded; failures reach the caller through `why`
    // instead.
    ntfs_log_set_handler(ntfs_log_handler_null);
    auto mounted = std::make_unique<Mounted>();
    mounted->range.volume = &volume;
    // The device's name is the disk path with the volume's offset, e.g. /dev/sda@1048576.
    std::string name = volume.diskPath + "@" + std::to_string(volume.offset);
    struct ntfs_device* device = ntfs_device_alloc(name.c_str(), 0, const_cast<ntfs_device_operations*>(&kRangeOperations), &mounted->range);
    if (device == nullptr) {
        why = "it cannot be read (no memory)";
        return nullptr;
    }
    mounted->volume = ntfs_device_mount(device, NTFS_MNT_RDONLY);
    if (mounted->volume == nullptr) {
        why = std::string("it cannot be mounted: ") + std::strerror(errno);
        // On a failed mount the device is freed here; after a successful mount only ntfs_umount in
        // ~Mounted is called.
        ntfs_device_free(device);
        return nullptr;
    }
    return mounted;
}

std::vector<std::byte> readBitmap(ntfs_volume* volume) {
    // One bit per cluster, rounded up: 10 clusters need 2 bytes. A short or failed read of $Bitmap
    // leaves the vector empty, which callers take as unreadable.
    std::vector<std::byte> bitmap((volume->nr_clusters + 7) / 8);
    if (ntfs_attr_pread(volume->lcnbmp_na, 0, s64(bitmap.size()), bitmap.data()) != s64(bitmap.size())) bitmap.clear();
    return bitmap;
}

bool clusterUsed(const std::vector<std::byte>& bitmap, std::uint64_t cluster) {
    // Cluster n is bit n % 8 of byte n / 8, lowest bit first: cluster 10 is bit 2 of byte 1. The
    // caller keeps n below the cluster count.
    return (std::to_integer<unsigned>(bitmap[cluster / 8]) >> (cluster % 8) & 1) != 0;
}

// Whether the bitmap marks every cluster of an attribute's runs as used.
bool runsMarked(ntfs_attr* attribute, const std::vector<std::byte>& bitmap, std::uint64_t clusters) {
    // If the whole runlist cannot be mapped, the attribute counts as not marked.
    if (ntfs_attr_map_whole_runlist(attribute) != 0) return false;
    for (runlist_element* run = attribute->rl; run != nullptr && run->length != 0; ++run) {
        // Runs with a negative LCN have no clusters on disk and are skipped; a cluster at or past
        // the cluster count fails the check like a free one.
        if (run->lcn < 0) continue;
        for (s64 cluster = run->lcn; cluster < run->lcn + run->length; ++cluster)
            if (std::uint64_t(cluster) >= clusters || !clusterUsed(bitmap, cluster)) return false;
    }
    return true;
}

// True only when the $LogFile data checks as well formed and its restart area shows no pending
// recovery; failing to open the record or its data counts as not clean.
bool logFileClean(ntfs_volume* volume) {
    ntfs_inode* inode = ntfs_inode_open(volume, FILE_LogFile);
    if (inode == nullptr) return false;
    bool clean = false;
    if (ntfs_attr* data = ntfs_attr_open(inode, AT_DATA, AT_UNNAMED, 0)) {
        RESTART_PAGE_HEADER* restart = nullptr;
        clean = ntfs_check_logfile(data, &restart) && ntfs_is_logfile_clean(data, restart);
        std::free(restart);
        ntfs_attr_close(data);
    }
    ntfs_inode_close(inode);
    return clean;
}

// The name an MFT record has in its parent directory (the long name, not the DOS one), and the
// parent's record number.
std::optional<std::pair<std::string, std::uint64_t>> nameAndParent(ntfs_inode* inode) {
    ntfs_attr_search_ctx* context = ntfs_attr_get_search_ctx(inode, nullptr);
    if (context == nullptr) return std::nullopt;
    std::optional<std::pair<std::string, std::uint64_t>> best;
    // Walks every $FILE_NAME attribute of the record. A DOS name is kept only until another kind
    // turns up, and the first non-DOS name ends the search. Non-resident names and names that fail
    // to convert are skipped.
    while (ntfs_attr_lookup(AT_FILE_NAME, AT_UNNAMED, 0, CASE_SENSITIVE, 0, nullptr, 0, context) == 0) {
        const ATTR_RECORD* attribute = context->attr;
        if (attribute->non_resident) continue;
        const auto* name = reinterpret_cast<const FILE_NAME_ATTR*>(reinterpret_cast<const char*>(attribute) +
                                                                 le16_to_cpu(attribute->value_offset));
        // The name is unaligned inside the packed record.
        std::vector<ntfschar> units(name->file_name_length);
        std::memcpy(units.data(), reinterpret_cast<const char*>(name) + offsetof(FILE_NAME_ATTR, file_name),
                    units.size() * sizeof(ntfschar));
        char* text = nullptr;
        // With a null output pointer ntfs_ucstombs allocates the text, which is freed below with
        // std::free.
        if (ntfs_ucstombs(units.data(), int(units.size()), &text, 0) < 0) continue;
        const bool dos = name->file_name_type == FILE_NAME_DOS;
        // MREF_LE drops the sequence number from the parent reference, leaving the bare record
        // number.
        if (!best || !dos) best = {{text, MREF_LE(name->parent_directory)}};
        std::free(text);
        if (!dos) break;
    }
    ntfs_attr_put_search_ctx(context);
    return best;
}

// Follows parent links up to the root, collecting names leaf first and joining them in reverse:
// record b under a under the root gives parts b, a and the path /a/b. Empty when a record on the
// way cannot be opened or named, or the root is not reached within 256 steps, which also ends a
// loop of parent links. Only the asked record's path is stored in `known`.
std::string pathOf(ntfs_volume* volume, std::uint64_t record, std::map<std::uint64_t, std::string>& known) {
    if (record == FILE_root) return "/";
    if (auto found = known.find(record); found != known.end()) return found->second;
    std::vector<std::string> parts;
    std::uint64_t at = record;
    for (int depth = 0; depth < 256 && at != FILE_root; ++depth) {
        ntfs_inode* inode = ntfs_inode_open(volume, MK_MREF(at, 0));
        if (inode == nullptr) return {};
        auto name = nameAndParent(inode);
        ntfs_inode_close(inode);
        if (!name) return {};
        parts.push_back(name->first);
        at = name->second;
    }
    if (at != FILE_root) return {};
    std::string path;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) path += "/" + *part;
    known[record] = path;
    return path;
}

// Names by record number; index 5, the root, is handled before any call, and numbers past the list
// get a generic name.
const char* systemFileName(std::uint64_t record) {
    static const char* const names[] = {"$MFT",   "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "/",
                                        "$Bitmap", "$Boot",   "$BadClus", "$Secure", "$UpCase", "$Extend"};
    return record < std::size(names) ? names[record] : "reserved MFT record";
}

}  // namespace

UsedSpace ntfsUsedSpace(const Volume& volume) {
    std::string why;
    auto mounted = mountNtfs(volume, why);
    if (!mounted) return UsedSpace::whole(why);
    ntfs_volume* ntfs = mounted->volume;
    // The used clusters below come from $Bitmap alone, so a volume that is dirty or awaits log
    // recovery is answered whole rather than from a bitmap it may not have finished updating.
    if ((le16_to_cpu(ntfs->flags) & le16_to_cpu(VOLUME_IS_DIRTY)) != 0) return UsedSpace::whole("it is marked dirty");
    if (!logFileClean(ntfs)) return UsedSpace::whole("its log file is not clean (it needs recovery)");
    const std::vector<std::byte> bitmap = readBitmap(ntfs);
    const std::uint64_t clusters = ntfs->nr_clusters;
    if (bitmap.empty()) return UsedSpace::whole("its cluster bitmap cannot be read");
    // A check on the bitmap itself: every cluster of $MFT and of $Bitmap must be marked used, else
    // the bitmap is taken as damaged.
    if (!runsMarked(ntfs->mft_na, bitmap, clusters) || !runsMarked(ntfs->lcnbmp_na, bitmap, clusters))
        return UsedSpace::whole("its cluster bitmap is damaged (it marks its own clusters free)");
    const std::uint64_t clusterBytes = ntfs->cluster_size;
    std::vector<ByteRange> used;
    // Each used cluster goes to appendRun as its byte offset and length from the volume's start.
    for (std::uint64_t cluster = 0; cluster < clusters; ++cluster)
        if (clusterUsed(bitmap, cluster)) appendRun(used, cluster * clusterBytes, clusterBytes);
    // The backup boot sector lies after the last cluster.
    const std::uint64_t end = clusters * clusterBytes;
    // The bytes from the end of the last cluster to the volume's end: 1000 clusters of 4096 bytes
    // on a 4096512-byte volume leave the 512 bytes at 4096000.
    appendRun(used, end, volume.size - end);
    return {std::move(used), {}};
}

ByteOwners ntfsOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets) {
    std::string why;
    auto mounted = mountNtfs(volume, why);
    // Without a mount, every offset gets Unknown with the mount failure as its name.
    if (!mounted) return ByteOwners(offsets.size(), {ByteOwner::Kind::Unknown, why});
    ntfs_volume* ntfs = mounted->volume;
    const std::uint64_t clusterBytes = ntfs->cluster_size;
    const std::uint64_t clusters = ntfs->nr_clusters;
    std::set<std::uint64_t> wanted;
    // Only clusters below the cluster count are looked up; offsets past them are answered below as
    // the backup boot sector. The set drops duplicates and keeps the clusters sorted for
    // lower_bound.
    for (std::uint64_t offset : offsets)
        if (offset / clusterBytes < clusters) wanted.insert(offset / clusterBytes);

    // Every record in use: the clusters of its non-resident attributes.
    std::map<std::uint64_t, std::uint64_t> holder;  // cluster -> MFT record
    // The records initialized in $MFT: 1 MiB initialized with 1024-byte records (size bits 10)
    // gives 1024 records.
    const std::uint64_t records = std::uint64_t(ntfs->mft_na->initialized_size) >> ntfs->mft_record_size_bits;
    // The scan stops as soon as every wanted cluster has a holder.
    for (std::uint64_t record = 0; record < records && holder.size() < wanted.size(); ++record) {
        ntfs_inode* inode = ntfs_inode_open(ntfs, MK_MREF(record, 0));
        if (inode == nullptr) continue;
        // Extension records are skipped, so every holder is a base record number.
        if (inode->mrec->base_mft_record != 0) {
            ntfs_inode_close(inode);
            continue;
        }
        if (ntfs_attr_search_ctx* context = ntfs_attr_get_search_ctx(inode, nullptr)) {
            // AT_UNUSED as the type makes the lookup return each attribute in turn; resident ones
            // hold no clusters.
            while (ntfs_attr_lookup(AT_UNUSED, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, context) == 0) {
                if (!context->attr->non_resident) continue;
                // The runs of each attribute are decoded afresh and freed after use.
                runlist_element* runs = ntfs_mapping_pairs_decompress(ntfs, context->attr, nullptr);
                for (runlist_element* run = runs; run != nullptr && run->length != 0; ++run) {
                    if (run->lcn < 0) continue;
                    // Walks only the wanted clusters inside this run; emplace keeps the first
                    // record found for a cluster.
                    for (auto cluster = wanted.lower_bound(run->lcn); cluster != wanted.end() && s64(*cluster) < run->lcn + run->length; ++cluster)
                        holder.emplace(*cluster, record);
                }
                std::free(runs);
            }
            ntfs_attr_put_search_ctx(context);
        }
        ntfs_inode_close(inode);
    }

    // Read once, to tell free clusters from used ones that no record claimed.
    const std::vector<std::byte> bitmap = readBitmap(ntfs);
    std::map<std::uint64_t, std::string> paths;
    ByteOwners answers;
    for (std::uint64_t offset : offsets) {
        const std::uint64_t cluster = offset / clusterBytes;
        if (cluster >= clusters) {
            answers.push_back({ByteOwner::Kind::Metadata, "backup boot sector"});
            continue;
        }
        auto found = holder.find(cluster);
        if (found == holder.end()) {
            // A cluster no record claimed is Free only when the bitmap can be read and marks it
            // free; otherwise it is reported as a file system structure.
            if (!bitmap.empty() && !clusterUsed(bitmap, cluster))
                answers.push_back({ByteOwner::Kind::Free, {}});
            else
                answers.push_back({ByteOwner::Kind::Metadata, "file system structure"});
            continue;
        }
        const std::uint64_t record = found->second;
        // System records below the first user record, other than the root, take fixed names such
        // as $MFT or $LogFile.
        if (record < FILE_first_user && record != FILE_root) {
            answers.push_back({ByteOwner::Kind::Metadata, systemFileName(record)});
            continue;
        }
        // `paths` carries paths across the offsets of this call, so offsets in one file share one
        // lookup.
        const std::string path = pathOf(ntfs, record, paths);
        if (path.empty()) {
            answers.push_back({ByteOwner::Kind::Unknown, "MFT record " + std::to_string(record) + ", whose name cannot be read"});
        } else if (path.starts_with("/$Extend/")) {
            answers.push_back({ByteOwner::Kind::Metadata, path.substr(1)});
        } else {
            // The record is opened again for its directory flag; if it cannot be opened it counts
            // as a file.
            ntfs_inode* inode = ntfs_inode_open(ntfs, MK_MREF(record, 0));
            const bool directory = inode != nullptr && (inode->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
            if (inode != nullptr) ntfs_inode_close(inode);
            answers.push_back({directory ? ByteOwner::Kind::Directory : ByteOwner::Kind::File, path});
        }
    }
    return answers;
}

}  // namespace vesk::filesystems
