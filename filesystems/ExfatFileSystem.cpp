/*
 * Reads an exFAT volume straight from its bytes: the boot sector gives the layout, the FAT gives
 * cluster chains, and directory clusters give file entry sets. exfatUsedSpace finds the allocation
 * bitmap through the root directory's bitmap entry and turns it into byte runs. Those runs cover
 * everything before the cluster heap, every used cluster, and the tail after the last cluster.
 * exfatOwners walks the directory tree from the root, recording which directory or file chain
 * holds each wanted cluster, then classifies each offset by region, by that record and finally by
 * the bitmap. Both start from readLayout and fall back to a whole-partition or Unknown answer
 * carrying its reason when a step fails.
 */
#include "filesystems/ExfatFileSystem.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "filesystems/LittleEndian.h"
#include "filesystems/Utf16.h"

namespace vesk::filesystems {
namespace {

// FAT values that end a walk in Table::chain; any other value is followed as the next cluster.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr std::uint32_t kBadCluster = 0xFFFFFFF7;

// Geometry taken from the boot sector, with offsets in bytes from the start of the volume and
// clusters numbered from 2 as in the FAT.
struct ExfatLayout {
    std::uint64_t sectorBytes = 0;
    std::uint64_t clusterBytes = 0;
    std::uint64_t fatOffset = 0;  // bytes
    std::uint64_t fatBytes = 0;
    std::uint64_t heapOffset = 0;  // bytes
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
    bool dirty = false;

    // Cluster 2 is the first cluster of the heap, so with heapOffset 1 MiB and 32 KiB clusters,
    // cluster 5 starts at 1 MiB + 3 * 32 KiB. Callers pass clusters of at least 2.
    std::uint64_t clusterOffset(std::uint32_t cluster) const { return heapOffset + std::uint64_t(cluster - 2) * clusterBytes; }
    // The byte just past the last cluster, i.e. where cluster clusterCount + 2 would start; bytes
    // from here to the volume's end belong to no cluster.
    std::uint64_t end() const { return clusterOffset(clusterCount + 2); }
};

// Returns the layout, or nothing with why set; every number that later sizes a read is checked
// against volume.size here so later reads stay within the partition.
std::optional<ExfatLayout> readLayout(const Volume& volume, std::string& why) {
    std::byte boot[512];
    if (!volume.read(0, boot)) {
        why = "its boot sector cannot be read";
        return std::nullopt;
    }
    const std::span<const std::byte> b(boot);
    const unsigned sectorShift = byteAt(b, 108), clusterShift = byteAt(b, 109);
    // The two shifts give sectors of 2^9 to 2^12 bytes, and the cluster shift is capped so a
    // cluster is at most 2^25 bytes: sectorShift 9 allows clusterShift up to 16, sectorShift 12 up
    // to 13.
    if (std::memcmp(boot + 3, "EXFAT   ", 8) != 0 || le16(b, 510) != 0xAA55 || sectorShift < 9 || sectorShift > 12 ||
        clusterShift > 25 - sectorShift) {
        why = "its boot sector is not an exFAT boot sector";
        return std::nullopt;
    }
    ExfatLayout layout;
    layout.sectorBytes = std::uint64_t{1} << sectorShift;
    layout.clusterBytes = layout.sectorBytes << clusterShift;
    // The boot sector gives these positions and sizes in sectors; multiplying by sectorBytes turns
    // them into byte offsets within the volume.
    layout.fatOffset = std::uint64_t(le32(b, 80)) * layout.sectorBytes;
    layout.fatBytes = std::uint64_t(le32(b, 84)) * layout.sectorBytes;
    layout.heapOffset = std::uint64_t(le32(b, 88)) * layout.sectorBytes;
    layout.clusterCount = le32(b, 92);
    layout.rootCluster = le32(b, 96);
    // Bit 0x2 of the flags word marks the volume dirty, which makes exfatUsedSpace keep the whole
    // partition.
    layout.dirty = (le16(b, 106) & 0x2) != 0;
    const std::uint64_t volumeBytes = le64(b, 72) * layout.sectorBytes;
    // Rejects a heap that runs past the partition, a FAT with fewer than four bytes for each of
    // the clusterCount + 2 entries (entries 0 and 1 are not clusters), and a root cluster that is
    // not a real cluster number.
    if (volumeBytes > volume.size || layout.end() > volume.size || layout.fatBytes < 4 * (std::uint64_t(layout.clusterCount) + 2) ||
        layout.rootCluster < 2 || layout.rootCluster >= layout.clusterCount + 2) {
        why = "its boot sector states more than the partition holds";
        return std::nullopt;
    }
    return layout;
}

// The first FAT as 32-bit entries indexed by cluster number, clusterCount + 2 of them.
struct Table {
    std::vector<std::uint32_t> fat;
    // Chains of the directories and files that do not use the FAT are contiguous.
    std::vector<std::uint32_t> chain(std::uint32_t first, std::uint64_t bytes, bool contiguous, const ExfatLayout& layout) const {
        std::vector<std::uint32_t> clusters;
        // Clusters needed for bytes, rounded up: 70,000 bytes with 32 KiB clusters give 3. Callers
        // pass UINT64_MAX / 2 for an unbounded size so this sum cannot overflow.
        const std::uint64_t count = (bytes + layout.clusterBytes - 1) / layout.clusterBytes;
        // A contiguous chain is simply count consecutive clusters from first, cut at the last
        // cluster of the heap.
        if (contiguous) {
            for (std::uint64_t i = 0; i < count && first + i < layout.clusterCount + 2; ++i)
                clusters.push_back(static_cast<std::uint32_t>(first + i));
            return clusters;
        }
        std::uint32_t cluster = first;
        // Follows FAT links without looking at bytes; a link outside 2..fat.size()-1 ends the
        // walk, and the size cap stops a looping chain after fat.size() clusters.
        while (cluster >= 2 && cluster < fat.size() && clusters.size() < fat.size()) {
            clusters.push_back(cluster);
            const std::uint32_t next = fat[cluster];
            if (next == kEndOfChain || next == kBadCluster) break;
            cluster = next;
        }
        return clusters;
    }
};

// Reads only the first clusterCount + 2 entries of the first FAT; readLayout has already checked
// that fatBytes holds that many.
std::optional<Table> readFat(const Volume& volume, const ExfatLayout& layout) {
    std::vector<std::byte> bytes(4 * (std::size_t(layout.clusterCount) + 2));
    if (!volume.read(layout.fatOffset, bytes)) return std::nullopt;
    Table table;
    table.fat.resize(layout.clusterCount + 2);
    for (std::size_t n = 0; n < table.fat.size(); ++n) table.fat[n] = le32(bytes, 4 * n);
    return table;
}

std::vector<std::byte> readClusters(const Volume& volume, const ExfatLayout& layout, const std::vector<std::uint32_t>& clusters) {
    std::vector<std::byte> bytes;
    for (std::uint32_t cluster : clusters) {
        std::vector<std::byte> part(layout.clusterBytes);
        // An unreadable cluster becomes zeros, keeping one slice per cluster; its zero first byte
        // then ends parseDirectory's scan at that point.
        if (!volume.read(layout.clusterOffset(cluster), part)) part.assign(part.size(), std::byte{0});
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// One file or directory from a file entry set: its name, where its data starts, its stated size,
// and whether its clusters run contiguously instead of through FAT links.
struct ExfatEntry {
    std::string name;
    std::uint32_t firstCluster = 0;
    std::uint64_t bytes = 0;
    bool contiguous = false;
    bool directory = false;
};

// The root's allocation bitmap entry: first is its first cluster and second its size in bytes.
struct BitmapEntry {
    std::uint32_t first = 0;  // 0: none listed
    std::uint64_t second = 0;  // bytes
};

struct ExfatDirectory {
    std::vector<ExfatEntry> entries;
    BitmapEntry bitmap;
};

// The file entry sets of a directory's bytes, and the allocation bitmap's entry of the root.
ExfatDirectory parseDirectory(std::span<const std::byte> bytes) {
    ExfatDirectory directory;
    // Entries are 32 bytes each; a type byte of 0 marks the end of the directory and stops the
    // scan.
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        const std::uint8_t type = byteAt(bytes, at);
        if (type == 0x00) break;
        // Only the first 0x81 entry is kept, and callers use it only from the root directory.
        if (type == 0x81 && directory.bitmap.first == 0) directory.bitmap = {le32(bytes, at + 20), le64(bytes, at + 24)};
        if (type != 0x85) continue;
        const unsigned secondaries = byteAt(bytes, at + 1);
        // A 0x85 entry starts a set of 1 + secondaries entries whose first secondary must be 0xC0,
        // carrying flags, name length, first cluster and size. A set that runs past the bytes, has
        // fewer than two secondaries or lacks that entry is skipped, and the scan goes on 32 bytes
        // later.
        if (at + 32 * (secondaries + 1) > bytes.size() || secondaries < 2 || byteAt(bytes, at + 32) != 0xC0) continue;
        ExfatEntry entry;
        // Attribute bit 0x10 marks a directory; bit 0x2 of the 0xC0 entry's flags marks data
        // stored without FAT links.
        entry.directory = (le16(bytes, at + 4) & 0x10) != 0;
        const std::size_t stream = at + 32;
        entry.contiguous = (byteAt(bytes, stream + 1) & 0x2) != 0;
        const unsigned nameLength = byteAt(bytes, stream + 3);
        entry.firstCluster = le32(bytes, stream + 20);
        entry.bytes = le64(bytes, stream + 24);
        std::vector<std::uint16_t> units;
        // Name units come from the 0xC1 entries after the 0xC0 one, 15 UTF-16 units each, up to
        // nameLength: a 20-unit name takes 15 from the first and 5 from the second.
        for (unsigned i = 2; i <= secondaries && units.size() < nameLength; ++i) {
            const std::size_t nameEntry = at + 32 * i;
            if (byteAt(bytes, nameEntry) != 0xC1) break;
            for (std::size_t c = 0; c < 15 && units.size() < nameLength; ++c) units.push_back(le16(bytes, nameEntry + 2 + 2 * c));
        }
        entry.name = utf8FromUtf16(units);
        directory.entries.push_back(std::move(entry));
        // Skips the set's secondaries; the loop's own step then lands on the entry after the set.
        at += 32 * std::size_t(secondaries);
    }
    return directory;
}

}  // namespace

// Returns the volume's used byte runs, or the whole partition with a reason when the layout, FAT
// or bitmap cannot be relied on.
UsedSpace exfatUsedSpace(const Volume& volume) {
    std::string why;
    auto layout = readLayout(volume, why);
    if (!layout) return UsedSpace::whole(why);
    if (layout->dirty) return UsedSpace::whole("it is marked dirty (not cleanly unmounted)");
    auto table = readFat(volume, *layout);
    if (!table) return UsedSpace::whole("its FAT cannot be read");
    // The root is followed through the FAT with an unbounded size, so its whole chain is read and
    // parsed to find the bitmap entry.
    const auto root = parseDirectory(readClusters(volume, *layout, table->chain(layout->rootCluster, UINT64_MAX / 2, false, *layout)));
    // One bit per cluster, rounded up: 100,000 clusters need 12,500 bytes.
    const std::uint64_t bitmapBytes = (std::uint64_t(layout->clusterCount) + 7) / 8;
    if (root.bitmap.second < bitmapBytes || root.bitmap.first < 2)
        return UsedSpace::whole("its allocation bitmap cannot be found");
    // The bitmap of a first FAT is contiguous from its first cluster.
    std::vector<std::byte> bitmap(bitmapBytes);
    // A bitmap that would run past the heap is refused; otherwise it is read as one contiguous run
    // from its first cluster.
    if (layout->clusterOffset(root.bitmap.first) + bitmapBytes > layout->end() ||
        !volume.read(layout->clusterOffset(root.bitmap.first), bitmap))
        return UsedSpace::whole("its allocation bitmap cannot be read");
    std::vector<ByteRange> used;
    // Everything before the heap (boot regions and FAT) is kept; appendRun takes an offset and a
    // length.
    appendRun(used, 0, layout->heapOffset);
    // Bit index % 8 of byte index / 8 stands for cluster index + 2: bit 3 of byte 1 is cluster 13.
    for (std::uint32_t index = 0; index < layout->clusterCount; ++index)
        if ((std::to_integer<unsigned>(bitmap[index / 8]) >> (index % 8) & 1) != 0)
            appendRun(used, layout->clusterOffset(index + 2), layout->clusterBytes);
    // Bytes past the last cluster up to the partition's end are kept too, as no cluster covers
    // them.
    appendRun(used, layout->end(), volume.size - layout->end());
    return {std::move(used), {}};
}

// Gives one ByteOwner per offset in the order of offsets; when the layout or FAT fails, every
// answer is Unknown with the same reason.
ByteOwners exfatOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets) {
    std::string why;
    auto layout = readLayout(volume, why);
    std::optional<Table> table;
    if (layout) {
        table = readFat(volume, *layout);
        if (!table) why = "its FAT cannot be read";
    }
    if (!layout || !table) return ByteOwners(offsets.size(), {ByteOwner::Kind::Unknown, why});

    // Turns a volume offset into its cluster, or 0 before the heap or past its last cluster; 0
    // works as none because clusters start at 2.
    auto clusterOf = [&](std::uint64_t offset) -> std::uint32_t {
        if (offset < layout->heapOffset || offset >= layout->end()) return 0;
        return static_cast<std::uint32_t>((offset - layout->heapOffset) / layout->clusterBytes + 2);
    };
    // Only clusters some offset falls in are recorded during the walk, so the owner map stays as
    // small as the question.
    std::set<std::uint32_t> wanted;
    for (std::uint64_t offset : offsets)
        if (std::uint32_t cluster = clusterOf(offset)) wanted.insert(cluster);

    std::map<std::uint32_t, ByteOwner> owners;
    std::set<std::uint32_t> visited;
    struct Pending {
        std::string path;
        ExfatEntry entry;
    };
    ExfatEntry rootEntry;
    rootEntry.firstCluster = layout->rootCluster;
    rootEntry.bytes = UINT64_MAX / 2;
    // Depth-first walk with an explicit stack, starting at the root with an unbounded size; the
    // root is not marked contiguous, so its chain follows the FAT.
    std::vector<Pending> pending{{"/", rootEntry}};
    BitmapEntry bitmap;
    while (!pending.empty()) {
        const Pending directory = pending.back();
        pending.pop_back();
        // A first cluster already walked is skipped, so a directory listed twice or a loop of
        // directories is not walked again.
        if (!visited.insert(directory.entry.firstCluster).second) continue;
        const auto clusters = table->chain(directory.entry.firstCluster, directory.entry.bytes, directory.entry.contiguous, *layout);
        for (std::uint32_t cluster : clusters)
            if (wanted.contains(cluster)) owners[cluster] = {ByteOwner::Kind::Directory, directory.path};
        const ExfatDirectory parsed = parseDirectory(readClusters(volume, *layout, clusters));
        // Only the root's bitmap entry is kept, for the free test below.
        if (directory.path == "/") bitmap = parsed.bitmap;
        const std::string prefix = directory.path == "/" ? "/" : directory.path + "/";
        for (const ExfatEntry& entry : parsed.entries) {
            // Entries without a first cluster hold no data and are skipped.
            if (entry.firstCluster < 2) continue;
            if (entry.directory) {
                pending.push_back({prefix + entry.name, entry});
                continue;
            }
            for (std::uint32_t cluster : table->chain(entry.firstCluster, entry.bytes, entry.contiguous, *layout))
                if (wanted.contains(cluster)) owners[cluster] = {ByteOwner::Kind::File, prefix + entry.name};
        }
    }
    std::vector<std::byte> bits;
    // When the bitmap cannot be read, bits stays empty and unclaimed clusters fall to the final
    // structure answer rather than Free.
    if (bitmap.first >= 2) {
        bits.resize((std::uint64_t(layout->clusterCount) + 7) / 8);
        if (layout->clusterOffset(bitmap.first) + bits.size() > layout->end() ||
            !volume.read(layout->clusterOffset(bitmap.first), bits))
            bits.clear();
        // The bitmap's own clusters, taken as contiguous from its size, are marked metadata after
        // the walk, overriding any earlier owner of those clusters.
        const auto bitmapClusters = table->chain(bitmap.first, bitmap.second, true, *layout);
        for (std::uint32_t cluster : bitmapClusters)
            if (wanted.contains(cluster)) owners[cluster] = {ByteOwner::Kind::Metadata, "allocation bitmap"};
    }

    ByteOwners answers;
    for (std::uint64_t offset : offsets) {
        const std::uint32_t cluster = clusterOf(offset);
        // Tested in layout order: clusterOf is also 0 before the heap, so the boot region and FAT
        // branches must come before the cluster == 0 branch.
        if (offset < layout->fatOffset) {
            answers.push_back({ByteOwner::Kind::Metadata, "boot region"});
        } else if (offset < layout->heapOffset) {
            answers.push_back({ByteOwner::Kind::Metadata, "FAT"});
        } else if (cluster == 0) {
            answers.push_back({ByteOwner::Kind::Free, "after the last cluster"});
        } else if (auto found = owners.find(cluster); found != owners.end()) {
            answers.push_back(found->second);
        } else if (!bits.empty() && (std::to_integer<unsigned>(bits[(cluster - 2) / 8]) >> ((cluster - 2) % 8) & 1) == 0) {
            answers.push_back({ByteOwner::Kind::Free, {}});
        } else {
            // The up-case table and anything else the root lists without a name.
            answers.push_back({ByteOwner::Kind::Metadata, "file system structure"});
        }
    }
    return answers;
}

}  // namespace vesk::filesystems
