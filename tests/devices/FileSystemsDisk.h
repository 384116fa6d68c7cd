#pragma once

#include <string>

namespace vesk::test {

// A small GPT disk file for looking inside images: p1 an ext4 file system holding `p1Files`,
// p2 no file system at all, p3 an ext4 file system holding `p3Files`, or, when
// `refusedThirdFileSystem`, one that libblkid names ext4 but the kernel will not mount (a
// feature it does not know). The folders are filled with a few known files first. Empty when
// made, else why not (a tool missing).
struct FileSystemsDiskFiles {
    std::string disk;
    std::string p1Files;
    std::string p3Files;
};
std::string makeFileSystemsDisk(const FileSystemsDiskFiles& files, bool refusedThirdFileSystem);

}  // namespace vesk::test
