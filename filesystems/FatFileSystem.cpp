/*
 * Reads FAT12, FAT16 and FAT32 volumes from their raw bytes. readLayout derives the geometry and
 * entry width from the boot sector's counts. readTable decodes the first FAT after comparing it
 * with a second copy, and chainFrom follows cluster chains through the decoded entries.
 * fatUsedSpace counts every non-zero FAT entry as a used cluster. fatOwners walks the directory
 * tree from the root, using parseDirectory to join long names to short entries, mapping each
 * wanted cluster to the directory or file holding it; both fall back to a whole-partition or
 * Unknown answer with the reason when the layout or table cannot be relied on.
 */
#include "filesystems/FatFileSystem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "filesystems/LittleEndian.h"
#include "filesystems/Utf16.h"

namespace vesk::filesystems {
namespace {

// Geometry from the boot sector, with offsets in bytes from the volume's start; bits is the width
// of one FAT entry.
struct FatLayout {
    unsigned bits = 0;  // 12, 16 or 32
    std::uint64_t bytesPerSector = 0;
    std::uint64_t clusterBytes = 0;
    std::uint64_t reservedBytes = 0;
    std::uint64_t fatBytes = 0;  // one FAT
    unsigned fats = 0;
    std::uint64_t rootStart = 0;  // FAT12/16: the fixed root directory
    std::uint64_t dataStart = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;  // FAT32
    bool markedDirty = false;

    // Cluster 2 is the first data cluster: with dataStart 16,384 and 4 KiB clusters, cluster 10
    // starts at 16,384 + 8 * 4,096 = 49,152.
    std::uint64_t clusterOffset(std::uint32_t cluster) const { return dataStart + std::uint64_t(cluster - 2) * clusterBytes; }
    std::uint64_t end() const { return clusterOffset(clusterCount + 2); }
    // Entry values from endOfChain up end a chain, and the value one below it marks a bad cluster,
    // so with 16 bits 0xFFF7 is bad.
    std::uint32_t endOfChain() const { return bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8; }
    std::uint32_t badCluster() const { return endOfChain() - 1; }
};

// True for 1, 2, 4 and so on; zero is rejected.
bool powerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The layout the boot sector states, or why it states none.
std::optional<FatLayout> readLayout(const Volume& volume, std::string& why) {
    std::byte boot[512];
    if (!volume.read(0, boot)) {
        why = "its boot sector cannot be read";
        return std::nullopt;
    }
    const std::span<const std::byte> b(boot);
    FatLayout layout;
    layout.bytesPerSector = le16(b, 11);
    const unsigned sectorsPerCluster = byteAt(b, 13);
    const std::uint64_t reserved = le16(b, 14);
    layout.fats = byteAt(b, 16);
    const std::uint64_t rootEntries = le16(b, 17);
    // The 16-bit counts are used unless zero, in which case the 32-bit fields hold them.
    const std::uint64_t totalSectors = le16(b, 19) != 0 ? le16(b, 19) : le32(b, 32);
    const std::uint64_t fatSectors = le16(b, 22) != 0 ? le16(b, 22) : le32(b, 36);
    // The sector size must be a power of two from 512 to 4096, and every count used below as a
    // divisor or size must be non-zero.
    if (le16(b, 510) != 0xAA55 || layout.bytesPerSector < 512 || layout.bytesPerSector > 4096 ||
        !powerOfTwo(layout.bytesPerSector) || !powerOfTwo(sectorsPerCluster) || reserved == 0 || layout.fats == 0 ||
        fatSectors == 0 || totalSectors == 0) {
        why = "its boot sector is not a FAT boot sector";
        return std::nullopt;
    }
    const std::uint64_t sector = layout.bytesPerSector;
    // The fixed root region in whole sectors, rounded up: 512 entries of 32 bytes with 512-byte
    // sectors take 32 sectors; a rootEntries of 0 gives no root region.
    const std::uint64_t rootSectors = (rootEntries * 32 + sector - 1) / sector;
    const std::uint64_t dataSector = reserved + layout.fats * fatSectors + rootSectors;
    if (dataSector >= totalSectors || totalSectors * sector > volume.size) {
        why = "its boot sector states more sectors than the partition holds";
        return std::nullopt;
    }
    const std::uint64_t clusters = (totalSectors - dataSector) / sectorsPerCluster;
    // The entry width follows from the cluster count alone: 4,084 clusters give 12 bits, 4,085
    // give 16, 65,525 give 32.
    layout.bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    layout.clusterBytes = sectorsPerCluster * sector;
    layout.reservedBytes = reserved * sector;
    layout.fatBytes = fatSectors * sector;
    layout.rootStart = (reserved + layout.fats * fatSectors) * sector;
    layout.dataStart = dataSector * sector;
    layout.clusterCount = static_cast<std::uint32_t>(clusters);
    layout.rootCluster = layout.bits == 32 ? le32(b, 44) : 0;
    // Bit 0 of byte 65 on FAT32, byte 37 otherwise, is read as the not-cleanly-unmounted mark.
    layout.markedDirty = (byteAt(b, layout.bits == 32 ? 65 : 37) & 1) != 0;
    // The FAT must have an entry for every cluster.
    if (layout.fatBytes * 8 / layout.bits < clusters + 2) {
        why = "its FAT is too small for its clusters";
        return std::nullopt;
    }
    return layout;
}

// The first FAT's entries of clusters 0 to clusterCount + 1, or why they cannot be trusted.
std::optional<std::vector<std::uint32_t>> readTable(const Volume& volume, const FatLayout& layout, std::string& why) {
    // The whole first FAT is read, including any slack after the last cluster's entry.
    std::vector<std::byte> first(layout.fatBytes);
    if (!volume.read(layout.reservedBytes, first)) {
        why = "its FAT cannot be read";
        return std::nullopt;
    }
    if (layout.fats > 1) {
        std::vector<std::byte> second(layout.fatBytes);
        // A second copy that cannot be read or differs at all makes the table untrusted; copies
        // beyond the second are not compared.
        if (!volume.read(layout.reservedBytes + layout.fatBytes, second) || second != first) {
            why = "its two FATs differ";
            return std::nullopt;
        }
    }
    const std::uint32_t count = layout.clusterCount + 2;
    std::vector<std::uint32_t> entries(count);
    const std::span<const std::byte> fat(first);
    for (std::uint32_t n = 0; n < count; ++n) {
        if (layout.bits == 12) {
            // FAT12 packs two entries in three bytes, entry n starting at byte n + n / 2; odd
            // entries take the top 12 bits, so entry 3 is bytes 4 and 5 shifted right by 4.
            const std::uint16_t pair = le16(fat, n + n / 2);
            entries[n] = (n & 1) != 0 ? pair >> 4 : pair & 0xFFF;
        } else if (layout.bits == 16) {
            entries[n] = le16(fat, 2 * std::size_t(n));
        } else {
            // The top four bits of a FAT32 entry are masked off and are not part of the cluster
            // number.
            entries[n] = le32(fat, 4 * std::size_t(n)) & 0x0FFFFFFF;
        }
    }
    for (std::uint32_t n = 2; n < count; ++n) {
        const std::uint32_t next = entries[n];
        // A link of 1, or past the last cluster but below the bad mark, refuses the whole table
        // instead of one chain; 0 and values from badCluster up are allowed.
        if (next == 1 || (next >= count && next < layout.badCluster())) {
            why = "its FAT points outside its clusters (cluster " + std::to_string(n) + ")";
            return std::nullopt;
        }
    }
    return entries;
}

// The clusters of a chain, stopping at its end, at a free or bad entry, or at a loop.
std::vector<std::uint32_t> chainFrom(std::uint32_t first, const std::vector<std::uint32_t>& entries, const FatLayout& layout) {
    std::vector<std::uint32_t> chain;
    std::uint32_t cluster = first;
    // The length cap stops a looping chain after entries.size() clusters.
    while (cluster >= 2 && cluster < entries.size() && chain.size() < entries.size()) {
        chain.push_back(cluster);
        const std::uint32_t next = entries[cluster];
        // Free (0), reserved (1), bad and end-of-chain values all end the chain after the current
        // cluster.
        if (next < 2 || next >= layout.badCluster()) break;
        cluster = next;
    }
    return chain;
}

// Rotates the sum right by one bit and adds each of the 11 name bytes; long-name entries carry
// this value for their short entry, which parseDirectory compares to pair them.
std::uint8_t shortNameChecksum(const std::byte* entry) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = std::uint8_t(((sum & 1) << 7) + (sum >> 1) + std::to_integer<std::uint8_t>(entry[i]));
    return sum;
}

std::string shortName(std::span<const std::byte> entry) {
    auto part = [&](std::size_t from, std::size_t length, bool lower) {
        std::string text;
        for (std::size_t i = from; i < from + length; ++i) {
            char c = static_cast<char>(byteAt(entry, i));
            // A first byte of 0x05 is shown as 0xE5, since 0xE5 itself marks a deleted entry.
            if (i == 0 && c == 0x05) c = static_cast<char>(0xE5);
            text += lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    // Bits 0x08 and 0x10 ask for a lower-case base name and extension; trailing spaces are trimmed
    // and an empty extension drops the dot, so README  TXT with both bits set reads readme.txt.
    const std::uint8_t caseFlags = byteAt(entry, 12);
    std::string name = part(0, 8, (caseFlags & 0x08) != 0);
    const std::string extension = part(8, 3, (caseFlags & 0x10) != 0);
    return extension.empty() ? name : name + "." + extension;
}

// A named entry with its first cluster, 0 when it has no data cluster.
struct DirectoryEntry {
    std::string name;
    std::uint32_t firstCluster = 0;
    bool directory = false;
};

// The entries of a directory's bytes, long names joined where their checksum matches.
std::vector<DirectoryEntry> parseDirectory(std::span<const std::byte> bytes) {
    std::vector<DirectoryEntry> found;
    // Long-name pieces keyed by their order number, so they join in ascending order whatever order
    // they appear in; the checksum kept is the last one seen.
    std::map<int, std::vector<std::uint16_t>> longParts;
    std::optional<std::uint8_t> longChecksum;
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        const auto entry = bytes.subspan(at, 32);
        const std::uint8_t first = byteAt(entry, 0);
        // A first byte of 0 ends the directory; 0xE5 marks a deleted entry and drops any long name
        // gathered so far.
        if (first == 0x00) break;
        const std::uint8_t attributes = byteAt(entry, 11);
        if (first == 0xE5) {
            longParts.clear();
            continue;
        }
        // Attributes 0x0F mark a long-name entry holding 13 UTF-16 units at fixed offsets; the
        // 0x40 bit starts a new set, so earlier pieces are dropped.
        if (attributes == 0x0F) {
            const int order = first & 0x1F;
            if ((first & 0x40) != 0) longParts.clear();
            std::vector<std::uint16_t> units;
            for (std::size_t offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) units.push_back(le16(entry, offset));
            longParts[order] = units;
            longChecksum = byteAt(entry, 13);
            continue;
        }
        // Volume labels (attribute 0x08) and the . and .. entries are skipped, dropping any
        // pending long name.
        if ((attributes & 0x08) != 0 || (first == '.' && (byteAt(entry, 1) == ' ' || byteAt(entry, 1) == '.'))) {
            longParts.clear();
            continue;
        }
        DirectoryEntry parsed;
        parsed.name = shortName(entry);
        // The long name replaces the short one only when its checksum matches this entry's 11 name
        // bytes; otherwise the pieces are discarded.
        if (!longParts.empty() && longChecksum == shortNameChecksum(entry.data())) {
            std::vector<std::uint16_t> units;
            for (const auto& [order, part] : longParts)
                for (std::uint16_t unit : part) {
                    // A 0x0000 or 0xFFFF unit ends that piece; the next piece is still appended.
                    if (unit == 0x0000 || unit == 0xFFFF) break;
                    units.push_back(unit);
                }
            parsed.name = utf8FromUtf16(units);
        }
        longParts.clear();
        // The high half of the first cluster sits at byte 20 and the low half at byte 26: 0x0001
        // and 0x0002 give cluster 65,538.
        parsed.firstCluster = (std::uint32_t(le16(entry, 20)) << 16) | le16(entry, 26);
        parsed.directory = (attributes & 0x10) != 0;
        found.push_back(std::move(parsed));
    }
    return found;
}

}  // namespace

// Returns used byte runs, or the whole partition with a reason when the layout, dirty mark or FAT
// rule out relying on the table.
UsedSpace fatUsedSpace(const Volume& volume) {
    std::string why;
    auto layout = readLayout(volume, why);
    if (!layout) return UsedSpace::whole(why);
    if (layout->markedDirty) return UsedSpace::whole("it is marked as not cleanly unmounted");
    auto entries = readTable(volume, *layout, why);
    if (!entries) return UsedSpace::whole(why);
    std::vector<ByteRange> used;
    // Boot sector, reserved sectors, FATs and the FAT12/16 root region all lie before dataStart
    // and are kept whole.
    appendRun(used, 0, layout->dataStart);
    // Any non-zero entry counts as used, so bad and end-of-chain clusters are kept along with
    // linked ones.
    for (std::uint32_t n = 2; n < entries->size(); ++n)
        if ((*entries)[n] != 0) appendRun(used, layout->clusterOffset(n), layout->clusterBytes);
    // Sectors after the last whole cluster belong to no cluster; they go along all the same.
    appendRun(used, layout->end(), volume.size - layout->end());
    return {std::move(used), {}};
}

// One answer per offset in order; when the layout or table fails, every answer is Unknown with the
// same reason.
ByteOwners fatOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets) {
    std::string why;
    auto layout = readLayout(volume, why);
    std::optional<std::vector<std::uint32_t>> entries;
    if (layout) entries = readTable(volume, *layout, why);
    if (!layout || !entries) return ByteOwners(offsets.size(), {ByteOwner::Kind::Unknown, why});

    // Volume offset to cluster, or 0 outside the data area; 0 works as none because clusters start
    // at 2.
    auto clusterOf = [&](std::uint64_t offset) -> std::uint32_t {
        if (offset < layout->dataStart || offset >= layout->end()) return 0;
        return static_cast<std::uint32_t>((offset - layout->dataStart) / layout->clusterBytes + 2);
    };
    std::set<std::uint32_t> wanted;
    for (std::uint64_t offset : offsets)
        if (std::uint32_t cluster = clusterOf(offset)) wanted.insert(cluster);

    // Every directory from the root down, noting who holds the wanted clusters.
    std::map<std::uint32_t, ByteOwner> owners;
    std::set<std::uint32_t> visitedDirectories;
    struct Pending {
        std::string path;
        std::uint32_t firstCluster;  // 0: the FAT12/16 root region
    };
    // The walk starts at FAT32's root cluster, or at 0 for the FAT12/16 root region between
    // rootStart and dataStart.
    std::vector<Pending> pending{{"/", layout->bits == 32 ? layout->rootCluster : 0}};
    while (!pending.empty()) {
        const Pending directory = pending.back();
        pending.pop_back();
        std::vector<std::byte> bytes;
        if (directory.firstCluster == 0) {
            // The fixed root region is read in one piece and never recorded in visitedDirectories;
            // only cluster-based directories are.
            bytes.resize(layout->dataStart - layout->rootStart);
            if (!volume.read(layout->rootStart, bytes)) continue;
        } else {
            if (!visitedDirectories.insert(directory.firstCluster).second) continue;
            for (std::uint32_t cluster : chainFrom(directory.firstCluster, *entries, *layout)) {
                if (wanted.contains(cluster)) owners[cluster] = {ByteOwner::Kind::Directory, directory.path};
                std::vector<std::byte> part(layout->clusterBytes);
                // A directory cluster that cannot be read hides what it lists, not the rest.
                if (!volume.read(layout->clusterOffset(cluster), part)) part.assign(part.size(), std::byte{0});
                bytes.insert(bytes.end(), part.begin(), part.end());
            }
        }
        const std::string prefix = directory.path == "/" ? "/" : directory.path + "/";
        for (const DirectoryEntry& entry : parseDirectory(bytes)) {
            const std::string path = prefix + entry.name;
            if (entry.directory) {
                // Directories are pushed only with a real first cluster; parseDirectory has
                // already dropped dot entries, so the walk does not climb back.
                if (entry.firstCluster >= 2) pending.push_back({path, entry.firstCluster});
                continue;
            }
            // Entries without a first cluster own nothing.
            if (entry.firstCluster < 2) continue;
            for (std::uint32_t cluster : chainFrom(entry.firstCluster, *entries, *layout))
                if (wanted.contains(cluster)) owners[cluster] = {ByteOwner::Kind::File, path};
        }
    }

    ByteOwners answers;
    for (std::uint64_t offset : offsets) {
        // Regions are tested in layout order; the fixed root region is answered as / directly
        // because it lies outside every cluster.
        if (offset < layout->reservedBytes) {
            answers.push_back({ByteOwner::Kind::Metadata, "boot sector and reserved sectors"});
        } else if (offset < layout->rootStart) {
            answers.push_back({ByteOwner::Kind::Metadata, "FAT"});
        } else if (offset < layout->dataStart) {
            answers.push_back({ByteOwner::Kind::Directory, "/"});
        } else if (const std::uint32_t cluster = clusterOf(offset); cluster == 0) {
            answers.push_back({ByteOwner::Kind::Free, "after the last cluster"});
        } else if (auto found = owners.find(cluster); found != owners.end()) {
            answers.push_back(found->second);
        } else if ((*entries)[cluster] == 0) {
            answers.push_back({ByteOwner::Kind::Free, {}});
        } else if ((*entries)[cluster] == layout->badCluster()) {
            answers.push_back({ByteOwner::Kind::Metadata, "cluster marked bad"});
        } else {
            answers.push_back({ByteOwner::Kind::Unknown, "allocated, but no directory names it"});
        }
    }
    return answers;
}

}  // namespace vesk::filesystems
