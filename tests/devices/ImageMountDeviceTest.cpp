// An image looked into without restoring it: a 2 GiB disk with a GPT, an ext4 and a FAT32
// partition full of known files, imaged compressed (in units of about 4 MiB) and raw, mounted with
// vesk-cli mount; each partition's file system is then mounted from its file, and every file must
// equal the one put there. Damage and a map must give EIO for exactly their bytes, the server's
// memory must stay bounded, and unmount must leave no mount, loop device or process behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/cli/CliProcess.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kDiskBytes = 2048 * kMiB;
constexpr std::uint64_t kExt4Start = 1 * kMiB, kExt4Bytes = 1024 * kMiB;
constexpr std::uint64_t kFatStart = kExt4Start + kExt4Bytes, kFatBytes = 1000 * kMiB;

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Files of distinct, incompressible bytes, from a few bytes to several MiB, in nested folders.
void writeKnownFiles(const std::string& folder, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    for (int i = 0; i < 40; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i % 4);
        fs::create_directories(sub);
        const std::uint64_t bytes = i == 0 ? 7 : (random() % (3 * kMiB)) + i;
        std::string data(bytes, '\0');
        for (char& c : data) c = static_cast<char>(random());
        writeFileBytes(sub + "/f" + std::to_string(i) + ".bin", data);
    }
}

// A mount of a test's own, lazily unmounted when it goes, also when the test failed.
struct MountedAt {
    std::string folder;
    ~MountedAt() {
        if (!folder.empty()) ::umount2(folder.c_str(), MNT_DETACH);
    }
};

// The image mounted with vesk-cli; unmounted with vesk-cli when it goes, whatever the test did.
struct ImageMounted {
    std::string folder;
    std::string scratch;
    ~ImageMounted() {
        if (!folder.empty()) runCli({"unmount", folder}, scratch);
    }
};

// Every file under `expected` has its twin under `actual`, byte for byte.
void expectSameFiles(const std::string& expected, const std::string& actual) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
        if (!entry.is_regular_file()) continue;
        const std::string twin = actual + "/" + fs::relative(entry.path(), expected).string();
        EXPECT_TRUE(readFileBytes(twin) == readFileBytes(entry.path())) << twin;
        ++files;
    }
    EXPECT_EQ(files, 40);
}

struct Disk {
    TempDir dir;
    std::string disk = dir.file("disk.bin");
    std::string ext4Files = dir.file("ext4-files");
    std::string fatFiles = dir.file("fat-files");
};

// The disk, made once for the whole program: it takes a while.
Disk* theDisk(std::string& why) {
    static std::unique_ptr<Disk> made;
    static std::string failure;
    if (made || !failure.empty()) {
        why = failure;
        return made.get();
    }
    auto disk = std::make_unique<Disk>();
    writeKnownFiles(disk->ext4Files, 1);
    writeKnownFiles(disk->fatFiles, 2);
    const std::string ext4 = disk->dir.file("ext4.part"), fat = disk->dir.file("fat.part");
    if (!shell("truncate -s " + std::to_string(kDiskBytes) + " " + disk->disk) ||
        !shell("sgdisk -n1:" + std::to_string(kExt4Start / 512) + ":+" + std::to_string(kExt4Bytes / 512) +
               " -t1:8300 -n2:" + std::to_string(kFatStart / 512) + ":+" + std::to_string(kFatBytes / 512) +
               " -t2:0700 " + disk->disk)) {
        failure = "sgdisk (gdisk) is needed to make the partition table";
    } else if (!shell("truncate -s " + std::to_string(kExt4Bytes) + " " + ext4) ||
               !shell("mkfs.ext4 -q -F -d " + disk->ext4Files + " " + ext4)) {
        failure = "mkfs.ext4 -d failed";
    } else if (!shell("truncate -s " + std::to_string(kFatBytes) + " " + fat) || !shell("mkfs.vfat -F 32 " + fat)) {
        failure = "mkfs.vfat (dosfstools) failed";
    } else if (!shell("mcopy -s -i " + fat + " " + disk->fatFiles + "/d0 " + disk->fatFiles + "/d1 " +
                      disk->fatFiles + "/d2 " + disk->fatFiles + "/d3 ::/")) {
        // mtools fills it without a mount: many kernels here have no vfat.
        failure = "mcopy (mtools) cannot fill the FAT32 file system";
    }
    if (failure.empty() &&
        (!shell("dd if=" + ext4 + " of=" + disk->disk + " bs=1M seek=" + std::to_string(kExt4Start / kMiB) +
                " conv=notrunc,sparse") ||
         !shell("dd if=" + fat + " of=" + disk->disk + " bs=1M seek=" + std::to_string(kFatStart / kMiB) +
                " conv=notrunc,sparse")))
        failure = "cannot put the file systems on the disk";
    fs::remove(ext4);
    fs::remove(fat);
    why = failure;
    if (failure.empty()) made = std::move(disk);
    return made.get();
}

class ImageMountDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        if (!fuseAvailable(why)) GTEST_SKIP() << why;
        disk = theDisk(why);
        if (disk == nullptr) GTEST_SKIP() << why;
    }

    // The disk imaged with vesk-cli; compressed in units of 255 sectors of 16 KiB.
    std::string image(bool compressed) {
        const std::string path = dir.file(compressed ? "disk.vimg" : "disk.img");
        std::vector<std::string> args{"image", disk->disk, path};
        if (compressed) args.insert(args.end(), {"--compress", "--sector-size", "16384", "--sectors-per-track", "255"});
        ProcessResult made = runCli(args, dir.path());
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        return path;
    }

    void mount(const std::string& imagePath, ImageMounted& mounted) {
        mounted.folder = dir.file("view");
        mounted.scratch = dir.path();
        fs::create_directories(mounted.folder);
        ProcessResult result = runCli({"mount", imagePath, mounted.folder}, dir.path());
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    }

    Disk* disk = nullptr;
    TempDir dir;
};

TEST_F(ImageMountDeviceTest, EveryFileOfBothFileSystemsReadsBackFromBothKinds) {
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        const std::string path = image(compressed);
        ImageMounted view;
        ASSERT_NO_FATAL_FAILURE(mount(path, view));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(view.folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"disk", "p1", "p2"}));
        EXPECT_EQ(fs::file_size(view.folder + "/disk"), kDiskBytes);
        EXPECT_EQ(fs::file_size(view.folder + "/p1"), kExt4Bytes);
        EXPECT_EQ(fs::file_size(view.folder + "/p2"), kFatBytes);

        {
            std::string why;
            LoopDevice::Options readOnly;
            readOnly.readOnly = true;
            auto loop = LoopDevice::attach(view.folder + "/p1", readOnly, why);
            ASSERT_TRUE(loop) << why;
            const std::string at = dir.file("ext4");
            fs::create_directories(at);
            MountedAt mounted;
            ASSERT_EQ(::mount(loop->path().c_str(), at.c_str(), "ext4", MS_RDONLY, nullptr), 0) << std::strerror(errno);
            mounted.folder = at;
            expectSameFiles(disk->ext4Files, at);
        }
        {
            // The FAT32 file system read straight from its partition's file, as mtools reads an image.
            const std::string copied = dir.file("fat-copy");
            fs::create_directories(copied);
            ASSERT_EQ(runProgram({"mcopy", "-s", "-i", view.folder + "/p2", "::/d0", "::/d1", "::/d2", "::/d3", copied}), 0);
            expectSameFiles(disk->fatFiles, copied);
            fs::remove_all(copied);
        }
        // Random 4 KiB reads of the disk file equal the disk.
        std::ifstream original(disk->disk, std::ios::binary), shown(view.folder + "/disk", std::ios::binary);
        std::mt19937_64 random(3);
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t offset = random() % (kDiskBytes / 4096) * 4096;
            std::string a(4096, '\0'), b(4096, '\0');
            original.seekg(static_cast<std::streamoff>(offset)).read(a.data(), 4096);
            shown.seekg(static_cast<std::streamoff>(offset)).read(b.data(), 4096);
            ASSERT_TRUE(shown.good() && a == b) << "at " << offset;
        }
    }
}

// Reads `bytes` at `offset` of a file with pread: 0 or the errno.
int preadError(const std::string& path, std::uint64_t offset, std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::string buffer(bytes, '\0');
    const ssize_t got = ::pread(fd, buffer.data(), bytes, static_cast<off_t>(offset));
    const int error = got < 0 ? errno : (static_cast<std::size_t>(got) == bytes ? 0 : -1);
    ::close(fd);
    return error;
}

TEST_F(ImageMountDeviceTest, DamagedRecordsAndUnreadSectorsFailWithEioAndNothingElseDoes) {
    const std::string path = image(true);
    // A byte of the deflated data of the record holding the FAT's first bytes, halfway in.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::uint64_t unit = 255 * 16384;
    const std::uint64_t damagedRecord = kFatStart / unit;
    std::uint64_t position = 4;
    for (std::uint64_t k = 0; k < damagedRecord; ++k) {
        unsigned char length[4];
        file.seekg(static_cast<std::streamoff>(position)).read(reinterpret_cast<char*>(length), 4);
        position += 4 + (length[0] | length[1] << 8 | length[2] << 16 | std::uint64_t{length[3]} << 24);
    }
    unsigned char length[4];
    file.seekg(static_cast<std::streamoff>(position)).read(reinterpret_cast<char*>(length), 4);
    const std::uint64_t archive = length[0] | length[1] << 8 | length[2] << 16 | std::uint64_t{length[3]} << 24;
    char byte = 0;
    file.seekg(static_cast<std::streamoff>(position + 4 + archive / 2)).read(&byte, 1);
    byte = static_cast<char>(~byte);
    file.seekp(static_cast<std::streamoff>(position + 4 + archive / 2)).write(&byte, 1);
    file.close();
    // And 8 sectors inside the ext4 partition were never read from the source.
    writeFileBytes(path + ".map", "0x0 +\n0x0 0x20000000 +\n0x20000000 0x1000 -\n0x20001000 0x5FFFF000 +\n");

    ImageMounted view;
    ASSERT_NO_FATAL_FAILURE(mount(path, view));
    const std::string shown = view.folder + "/disk";
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::size_t bytes;
        int error;
    } cases[] = {
        {"the sector before the unread ones", 0x1FFFFE00, 512, 0},
        {"the unread sectors", 0x20000000, 4096, EIO},
        {"the page after them", 0x20001000, 4096, 0},
        {"the page before the damaged record", damagedRecord * unit - 4096, 4096, 0},
        {"the damaged record's first page", damagedRecord * unit, 4096, EIO},
        {"its last page", (damagedRecord + 1) * unit - 4096, 4096, EIO},
        {"the page after it", (damagedRecord + 1) * unit, 4096, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(preadError(shown, c.offset, c.bytes), c.error) << c.what;
    // The same bytes through the partition's file.
    EXPECT_EQ(preadError(view.folder + "/p2", (damagedRecord + 1) * unit - kFatStart - 512, 512), EIO);
    EXPECT_EQ(preadError(view.folder + "/p2", (damagedRecord + 1) * unit - kFatStart, 512), 0);
}

std::uint64_t peakResidentBytes(pid_t pid) {
    std::istringstream status(readFileBytes("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

pid_t serverOf(const std::string& folder) {
    std::istringstream table(readFileBytes("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
        if (line.find(" " + folder + " ") == std::string::npos) continue;
        const std::size_t at = line.find("vesk-plenmar:");
        if (at != std::string::npos) return std::stoi(line.substr(at + 13));
    }
    return -1;
}

TEST_F(ImageMountDeviceTest, MemoryStaysBoundedAndUnmountLeavesNothingBehind) {
    const std::string path = image(true);
    ImageMounted view;
    ASSERT_NO_FATAL_FAILURE(mount(path, view));
    const pid_t server = serverOf(view.folder);
    ASSERT_GT(server, 0);
    // The whole disk read once: 2 GiB through a cache of 64 MiB.
    ASSERT_EQ(runProgram({"cmp", view.folder + "/disk", disk->disk}), 0);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory and quarantine make the server's figure meaningless there.
    EXPECT_LT(peakResidentBytes(server), 160 * kMiB);
#endif

    // An open file keeps the mount: unmount says so and leaves it whole.
    {
        const int busy = ::open((view.folder + "/p1").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(busy, 0);
        ProcessResult refused = runCli({"unmount", view.folder}, dir.path());
        ::close(busy);
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_NE(refused.err.find("is a file in it still open"), std::string::npos) << refused.err;
        EXPECT_EQ(serverOf(view.folder), server);
    }
    ProcessResult result = runCli({"unmount", view.folder}, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(serverOf(view.folder), -1) << "still mounted";
    EXPECT_TRUE(::kill(server, 0) != 0 || readFileBytes("/proc/" + std::to_string(server) + "/stat").find(") Z") != std::string::npos)
        << "the server still runs";
    EXPECT_TRUE(fs::is_empty(view.folder));
    view.folder.clear();

    // A folder where nothing of ours is mounted is refused, and a folder of another mount too.
    for (const std::string& folder : {dir.path(), std::string("/proc")}) {
        ProcessResult other = runCli({"unmount", folder}, dir.path());
        EXPECT_EQ(other.exitStatus, 2);
        EXPECT_NE(other.err.find("no image is mounted at"), std::string::npos) << other.err;
    }
}

TEST_F(ImageMountDeviceTest, WhatCannotBeMountedIsRefusedWithItsReason) {
    const std::string notImage = dir.file("not.img");
    writeFileBytes(notImage, "not an image at all");
    fs::create_directories(dir.file("view"));
    struct Case {
        std::string image, folder, mentions;
    } cases[] = {
        {notImage, dir.file("view"), "not an image of this program"},
        {dir.file("missing.img"), dir.file("view"), "cannot open"},
        {notImage + "x", dir.file("no-such-folder"), "cannot open"},
    };
    for (const Case& c : cases) {
        ProcessResult result = runCli({"mount", c.image, c.folder}, dir.path());
        EXPECT_EQ(result.exitStatus, 2) << c.image;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        EXPECT_EQ(serverOf(c.folder), -1);
    }
}

}  // namespace
}  // namespace vesk::test
