/*
 * Builds the GPT disk file that the header describes. Random known files are written into two
 * folders, and a 48 MiB sparse file gets three partitions from sgdisk. Ext4 images built from the
 * folders with mkfs.ext4 -d are then copied into p1 and p3 with dd. Every step is a shell command
 * whose output is discarded, and the first step that fails decides the returned reason.
 */
#include "tests/devices/FileSystemsDisk.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

constexpr unsigned long kMiB = 1 << 20;

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Seeded, so a given seed always gives the same five files, alternating between d0 and d1, each
// between 1000 and 717,799 bytes.
void writeKnownFiles(const std::string& folder, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 5; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i % 2);
        std::filesystem::create_directories(sub);
        std::string data(1000 + random() % (700 * 1024), '\0');
        for (char& c : data) c = static_cast<char>(random());
        writeFileBytes(sub + "/f" + std::to_string(i) + ".bin", data);
    }
}

// An ext4 file system of `mib` MiB holding `files`, written at `startMib` of the disk.
bool putExt4(const std::string& disk, const std::string& files, unsigned startMib, unsigned mib, bool refused) {
    // && stops at the first failing command, yet the part file is removed either way. With
    // `refused`, debugfs writes the incompatible-feature field of the part before dd copies it.
    const std::string part = disk + ".part";
    const bool made = shell("truncate -s " + std::to_string(mib * kMiB) + " " + part) &&
                      shell("mkfs.ext4 -q -F -d " + files + " " + part) &&
                      (!refused || shell("debugfs -w -R 'ssv feature_incompat 0x10000000' " + part)) &&
                      shell("dd if=" + part + " of=" + disk + " bs=1M seek=" + std::to_string(startMib) +
                            " conv=notrunc,sparse");
    std::filesystem::remove(part);
    return made;
}

}  // namespace

std::string makeFileSystemsDisk(const FileSystemsDiskFiles& files, bool refusedThirdFileSystem) {
    // Removed first so that truncate starts from an empty, sparse file rather than leftovers of an
    // earlier run.
    std::filesystem::remove(files.disk);
    writeKnownFiles(files.p1Files, 1);
    writeKnownFiles(files.p3Files, 3);
    if (!shell("truncate -s 48M " + files.disk) ||
        !shell("sgdisk -n1:2048:+16M -t1:8300 -n2:0:+4M -t2:8300 -n3:0:+16M -t3:8300 " + files.disk))
        return "sgdisk (gdisk) is needed to make the partition table";
    // p1 starts at 1 MiB, p2 at 17 MiB, p3 at 21 MiB.
    if (!putExt4(files.disk, files.p1Files, 1, 16, false) ||
        !putExt4(files.disk, files.p3Files, 21, 16, refusedThirdFileSystem))
        return "mkfs.ext4 -d or debugfs (e2fsprogs) failed";
    return {};
}

}  // namespace vesk::test
