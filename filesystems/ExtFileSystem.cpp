/*
 * Answers used-space and byte-owner questions for ext2, ext3 and ext4 through libext2fs, opening
 * the disk itself at the partition's offset. extUsedSpace turns runs of set bits in the block
 * bitmap into byte runs, after refusing file systems that need recovery or a check. extOwners
 * scans every inode's blocks to learn which inode holds each wanted block, walks the directory
 * tree from the root to turn those inodes into paths, then classifies each offset with group
 * metadata and the bitmap as later fallbacks. BlockSearch and PathSearch carry the state shared
 * with the library's callbacks through their void pointer argument.
 */
#include "filesystems/ExtFileSystem.h"

#include <ext2fs/ext2fs.h>

#include <map>
#include <memory>
#include <set>

namespace vesk::filesystems {
namespace {

// Deleter so an ExtFs closes and frees the library's handle on every return path, including
// openExt's size check.
struct CloseFs {
    void operator()(ext2_filsys fs) const { ext2fs_close_free(&fs); }
};
using ExtFs = std::unique_ptr<struct struct_ext2_filsys, CloseFs>;

// Turns a library error code into text for the reasons returned.
std::string describe(errcode_t code) { return error_message(code); }

// Read-only, at the volume's offset of the disk.
ExtFs openExt(const Volume& volume, std::string& why) {
    // The unix I/O manager takes the partition's start as an offset option, so the file system is
    // read out of the whole disk without a partition device.
    const std::string options = "offset=" + std::to_string(volume.offset);
    ext2_filsys fs = nullptr;
    // EXT2_FLAG_64BITS lets the library handle 64-bit block numbers; the two zeros leave it to
    // locate the superblock and block size itself.
    const errcode_t code = ext2fs_open2(volume.diskPath.c_str(), options.c_str(), EXT2_FLAG_64BITS, 0, 0, unix_io_manager, &fs);
    if (code != 0) {
        why = "it cannot be opened: " + describe(code);
        return nullptr;
    }
    ExtFs opened(fs);
    // A superblock claiming more bytes than the partition is refused so no block beyond the
    // partition is read; dropping opened closes the handle.
    if (ext2fs_blocks_count(fs->super) * fs->blocksize > volume.size) {
        why = "it states more blocks than the partition holds";
        return nullptr;
    }
    return opened;
}

// State for noteBlock: the blocks asked about, which inode was found holding each, and the inode
// being iterated now.
struct BlockSearch {
    std::set<blk64_t> wanted;
    std::map<blk64_t, ext2_ino_t> found;
    ext2_ino_t current = 0;
};

// Block iterator callback: records the current inode for a wanted block, keeping the first inode
// found when two claim it, and returns 0 so iteration goes on with the block unchanged.
int noteBlock(ext2_filsys, blk64_t* block, e2_blkcnt_t, blk64_t, int, void* data) {
    auto* search = static_cast<BlockSearch*>(data);
    if (search->wanted.contains(*block)) search->found.emplace(*block, search->current);
    return 0;
}

// State for walkDirectory: the inodes needing a path, the paths found so far, and directories
// already entered, which stop loops.
struct PathSearch {
    ext2_filsys fs;
    std::set<ext2_ino_t> wanted;
    std::map<ext2_ino_t, std::string> paths;
    std::set<ext2_ino_t> visited;
};

void walkDirectory(PathSearch& search, ext2_ino_t directory, const std::string& path) {
    // Stops once every wanted inode has a path and never enters a directory inode twice; extOwners
    // seeds the root into both wanted and paths so the counts can meet.
    if (search.paths.size() == search.wanted.size() || !search.visited.insert(directory).second) return;
    struct Child {
        ext2_ino_t inode;
        std::string name;
        bool directory;
    };
    std::vector<Child> children;
    auto collect = [](ext2_ino_t, int entry, struct ext2_dir_entry* dirent, int, int, char*, void* data) -> int {
        // Dot entries and entries with inode 0 are skipped so the walk neither climbs back nor
        // names unused slots.
        if (entry == DIRENT_DOT_FILE || entry == DIRENT_DOT_DOT_FILE || dirent->inode == 0) return 0;
        const int length = ext2fs_dirent_name_len(dirent);
        static_cast<std::vector<Child>*>(data)->push_back(
            {dirent->inode, std::string(dirent->name, length), ext2fs_dirent_file_type(dirent) == EXT2_FT_DIR});
        return 0;
    };
    // A directory block that cannot be read hides its entries, not the rest of the tree.
    ext2fs_dir_iterate2(search.fs, directory, 0, nullptr, collect, &children);
    // Children of / get /name, others path/name.
    const std::string prefix = path == "/" ? "/" : path + "/";
    for (const Child& child : children) {
        if (search.wanted.contains(child.inode)) search.paths.emplace(child.inode, prefix + child.name);
        // Recursion depth follows the depth of the directory tree.
        if (child.directory) walkDirectory(search, child.inode, prefix + child.name);
    }
}

// The group structure a block lies in, or nothing.
std::optional<std::string> groupStructure(ext2_filsys fs, blk64_t block) {
    // Checks each group in turn for its superblock, descriptor blocks (with the reserved
    // descriptor blocks after them), the two bitmaps and the inode table; the first match is
    // returned.
    for (dgrp_t group = 0; group < fs->group_desc_count; ++group) {
        blk64_t super = 0, oldDesc = 0, newDesc = 0;
        blk_t used = 0;
        ext2fs_super_and_bgd_loc2(fs, group, &super, &oldDesc, &newDesc, &used);
        if (super != 0 && block == super) return "superblock";
        // A superblock location of 0 fails the test above, so block 0 is named here when the first
        // data block is 0.
        if (group == 0 && block == 0 && fs->super->s_first_data_block == 0) return "superblock";
        if (oldDesc != 0 && block >= oldDesc && block < oldDesc + fs->desc_blocks + fs->super->s_reserved_gdt_blocks)
            return "group descriptors";
        if (newDesc != 0 && block == newDesc) return "group descriptors";
        if (block == ext2fs_block_bitmap_loc(fs, group)) return "block bitmap";
        if (block == ext2fs_inode_bitmap_loc(fs, group)) return "inode bitmap";
        const blk64_t table = ext2fs_inode_table_loc(fs, group);
        if (block >= table && block < table + fs->inode_blocks_per_group) return "inode table";
    }
    return std::nullopt;
}

// Names for reserved inodes below the first ordinary inode; any other is reported by number.
std::string reservedInodeName(ext2_ino_t inode) {
    switch (inode) {
        case EXT2_BAD_INO: return "bad blocks list";
        case EXT2_RESIZE_INO: return "reserved group descriptors";
        case EXT2_JOURNAL_INO: return "journal";
        default: return "reserved inode " + std::to_string(inode);
    }
}

}  // namespace

// Returns used byte runs, or the whole partition with a reason when the bitmap may not match what
// is on disk.
UsedSpace extUsedSpace(const Volume& volume) {
    std::string why;
    ExtFs fs = openExt(volume, why);
    if (!fs) return UsedSpace::whole(why);
    // A journal awaiting replay can hold changes the bitmap does not yet show, so the whole
    // partition is kept.
    if (ext2fs_has_feature_journal_needs_recovery(fs->super)) return UsedSpace::whole("its journal needs recovery");
    if ((fs->super->s_state & EXT2_ERROR_FS) != 0 || (fs->super->s_state & EXT2_VALID_FS) == 0)
        return UsedSpace::whole("it is marked as needing a check");
    // Loads the bitmap into fs->block_map; the run search below reads only that copy.
    if (const errcode_t code = ext2fs_read_block_bitmap(fs.get()); code != 0)
        return UsedSpace::whole("its block bitmap cannot be trusted: " + describe(code));

    const std::uint64_t blockBytes = fs->blocksize;
    const blk64_t first = fs->super->s_first_data_block;
    const blk64_t last = ext2fs_blocks_count(fs->super) - 1;
    std::vector<ByteRange> used;
    // Blocks before s_first_data_block hold the boot area and are always kept.
    appendRun(used, 0, first * blockBytes);
    // Runs of set bits, found a run at a time rather than a bit at a time.
    blk64_t at = first;
    while (at <= last) {
        blk64_t start = 0, stop = 0;
        // A non-zero result means no set bit remains in [at, last], ending the scan.
        if (ext2fs_find_first_set_block_bitmap2(fs->block_map, at, last, &start) != 0) break;
        // With bits 100 to 149 set and 150 clear, start is 100 and stop 150, giving a run of 50
        // blocks; with no clear bit left, the run reaches last + 1.
        if (ext2fs_find_first_zero_block_bitmap2(fs->block_map, start, last, &stop) != 0) stop = last + 1;
        appendRun(used, start * blockBytes, (stop - start) * blockBytes);
        at = stop;
    }
    // Bytes past the last block up to the partition's end are kept too, as no block covers them.
    const std::uint64_t end = (last + 1) * blockBytes;
    appendRun(used, end, volume.size - end);
    return {std::move(used), {}};
}

// One answer per offset in order; offsets are volume-relative and divided by the block size to get
// block numbers.
ByteOwners extOwners(const Volume& volume, const std::vector<std::uint64_t>& offsets) {
    std::string why;
    ExtFs fs = openExt(volume, why);
    if (!fs) return ByteOwners(offsets.size(), {ByteOwner::Kind::Unknown, why});
    // A bitmap that fails to load only disables the Free answer below.
    const bool bitmapRead = ext2fs_read_block_bitmap(fs.get()) == 0;
    const std::uint64_t blockBytes = fs->blocksize;
    const blk64_t blocks = ext2fs_blocks_count(fs->super);

    BlockSearch blockSearch;
    for (std::uint64_t offset : offsets)
        if (offset / blockBytes < blocks) blockSearch.wanted.insert(offset / blockBytes);

    // Which inode holds each wanted block: every inode in use, its data and mapping blocks.
    ext2_inode_scan scan = nullptr;
    // The inode scan is skipped when no offset lies inside the file system; a scan that fails to
    // open leaves every block unfound.
    if (!blockSearch.wanted.empty() && ext2fs_open_inode_scan(fs.get(), 0, &scan) == 0) {
        // Scratch buffer for block_iterate3, three blocks long as that call takes.
        std::vector<char> blockBuffer(3 * blockBytes);
        ext2_ino_t inode = 0;
        struct ext2_inode record{};
        while (ext2fs_get_next_inode(scan, &inode, &record) == 0 && inode != 0) {
            // Ordinary inodes with no links are skipped as unused, while reserved inodes below the
            // first ordinary one are scanned whatever their link count.
            if (record.i_links_count == 0 && inode >= EXT2_FIRST_INO(fs->super)) continue;
            // Inodes that store no block map are skipped before iterating.
            if (!ext2fs_inode_has_valid_blocks2(fs.get(), &record)) continue;
            blockSearch.current = inode;
            ext2fs_block_iterate3(fs.get(), inode, BLOCK_FLAG_READ_ONLY, blockBuffer.data(), noteBlock, &blockSearch);
        }
        ext2fs_close_inode_scan(scan);
    }

    PathSearch pathSearch{fs.get(), {}, {}, {}};
    for (const auto& [block, inode] : blockSearch.found)
        if (inode >= EXT2_FIRST_INO(fs->super) || inode == EXT2_ROOT_INO) pathSearch.wanted.insert(inode);
    pathSearch.paths.emplace(EXT2_ROOT_INO, "/");
    pathSearch.wanted.insert(EXT2_ROOT_INO);
    // Inodes no directory reaches keep no path and are answered as Unknown below.
    walkDirectory(pathSearch, EXT2_ROOT_INO, "/");

    ByteOwners answers;
    for (std::uint64_t offset : offsets) {
        const blk64_t block = offset / blockBytes;
        // Checked in order: past the end, before the first data block, held by an inode, group
        // metadata, free in the bitmap; a block matching none is called structure.
        if (block >= blocks) {
            answers.push_back({ByteOwner::Kind::Free, "after the last block"});
        } else if (block < fs->super->s_first_data_block) {
            answers.push_back({ByteOwner::Kind::Metadata, "boot block"});
        } else if (auto found = blockSearch.found.find(block); found != blockSearch.found.end()) {
            const ext2_ino_t inode = found->second;
            if (inode < EXT2_FIRST_INO(fs->super) && inode != EXT2_ROOT_INO) {
                answers.push_back({ByteOwner::Kind::Metadata, reservedInodeName(inode)});
                continue;
            }
            struct ext2_inode record{};
            // The inode is read again only to tell a directory from a file; if that read fails it
            // is reported as a file.
            const bool directory = ext2fs_read_inode(fs.get(), inode, &record) == 0 && LINUX_S_ISDIR(record.i_mode);
            auto path = pathSearch.paths.find(inode);
            if (path == pathSearch.paths.end())
                answers.push_back({ByteOwner::Kind::Unknown, "inode " + std::to_string(inode) + ", which no directory names"});
            else
                answers.push_back({directory ? ByteOwner::Kind::Directory : ByteOwner::Kind::File, path->second});
        } else if (auto structure = groupStructure(fs.get(), block)) {
            answers.push_back({ByteOwner::Kind::Metadata, *structure});
        } else if (bitmapRead && !ext2fs_test_block_bitmap2(fs->block_map, block)) {
            answers.push_back({ByteOwner::Kind::Free, {}});
        } else {
            answers.push_back({ByteOwner::Kind::Metadata, "file system structure"});
        }
    }
    return answers;
}

}  // namespace vesk::filesystems
