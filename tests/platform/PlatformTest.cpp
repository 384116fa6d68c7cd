// The system-call layer: whole-length transfers, the raw-disk open's checks, image files, INI files.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <numeric>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "platform/FileHandle.h"
#include "platform/FileIoHandle.h"
#include "platform/ImageFile.h"
#include "platform/LocalTime.h"
#include "platform/ProfileIni.h"
#include "platform/RawDisk.h"
#include "platform/RuntimeFolder.h"
#include "platform/StorageProbe.h"
#include "platform/TextFile.h"
#include "platform/Volume.h"
#include "tests/support/LocalDate.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

// Views the string's own storage as bytes without copying, so the span stays valid only while the
// string is not resized or destroyed.
std::span<std::byte> bytesOf(std::string& s) { return {reinterpret_cast<std::byte*>(s.data()), s.size()}; }

TEST(WholeLengthTransfers, ReadPastTheEndIsAShortTransferNotSuccess) {
    TempDir dir;
    // The file holds ten bytes, offsets 0 to 9.
    writeFileBytes(dir.file("f"), "0123456789");
    auto handle = platform::FileHandle::open(dir.file("f"), O_RDONLY);
    ASSERT_TRUE(handle.valid());
    std::string buffer(4, '\0');
    // Four bytes from offset 6 end exactly at the last byte, so the whole length is transferred.
    EXPECT_TRUE(platform::readFully(handle.fd(), 6, bytesOf(buffer)));
    EXPECT_EQ(buffer, "6789");
    // From offset 8 only two of the four bytes exist, and readFully reports kShortTransfer instead
    // of success with a partial buffer.
    auto result = platform::readFully(handle.fd(), 8, bytesOf(buffer));
    EXPECT_EQ(result.error, platform::IoResult::kShortTransfer);
}

TEST(WholeLengthTransfers, GatherWriteOfMorePiecesThanOneCallTakes) {
    TempDir dir;
    auto handle = platform::FileHandle::open(dir.file("g"), O_RDWR | O_CREAT);
    ASSERT_TRUE(handle.valid());
    std::vector<std::string> pieces;
    std::string expected;
    // 3000 pieces, 1 to 7 bytes each with the letter cycling, are more than the usual Linux limit
    // of 1024 vectors for one writev call, so the whole write can succeed only if it is spread
    // over several calls.
    for (int i = 0; i < 3000; ++i) {
        pieces.push_back(std::string(1 + i % 7, static_cast<char>('a' + i % 26)));
        expected += pieces.back();
    }
    std::vector<iovec> vectors;
    for (auto& piece : pieces) vectors.push_back({piece.data(), piece.size()});
    ASSERT_TRUE(platform::writeGatherFully(handle.fd(), 5, vectors));
    // The file is new, so the five bytes before offset 5 read back as zeros, followed by the
    // pieces in their order.
    EXPECT_EQ(readFileBytes(dir.file("g")), std::string(5, '\0') + expected);
}

TEST(RawDisk, RefusesNamesThatDoNotStartWithASlashWithoutOpening) {
    // "/../etc/passwd" starts with a slash yet is still refused, so the check rejects a name that
    // climbs out with ".." as well as one lacking the leading slash.
    for (std::string name : {"", "sdb", "\\??\\PHYSICALDRIVE2", "/../etc/passwd"}) {
        // errno is cleared first so the EINVAL checked below comes from this call and not from an
        // earlier one.
        errno = 0;
        EXPECT_EQ(platform::openRawDisk(name, platform::kGenericRead), nullptr) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
}

TEST(RawDisk, NtNameIsTheLastComponent) {
    // The result runs from the last slash on, the slash included; a name with no slash comes back
    // unchanged.
    EXPECT_EQ(platform::diskNtName("/dev/sdb"), "/sdb");
    EXPECT_EQ(platform::diskNtName("/dev/disk/by-id/x"), "/x");
    EXPECT_EQ(platform::diskNtName("sdb"), "sdb");
}

TEST(RawDisk, OpensDisksUnderTheRootForTheAccessAskedFor) {
    TempDir dir;
    writeFileBytes(dir.file("disk0"), std::string(4096, 'd'));
    // Points the raw-disk root at the temporary folder, so "/disk0" names the 4096-byte file
    // written above.
    platform::setRawDiskRoot(dir.path());
    auto reader = platform::openRawDisk("/disk0", platform::kGenericRead);
    auto both = platform::openRawDisk("/disk0", platform::kGenericRead | platform::kGenericWrite);
    auto missing = platform::openRawDisk("/disk9", platform::kGenericRead);
    // The root goes back to /dev before any ASSERT can end the test early, because the setting
    // would otherwise carry over into later tests.
    platform::setRawDiskRoot("/dev");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(both, nullptr) << "opening the same disk twice is allowed";
    EXPECT_EQ(missing, nullptr);
    std::string data(512, 'x');
    // A handle opened with kGenericRead alone refuses writes.
    EXPECT_FALSE(reader->writeAt(0, std::span<const std::byte>(bytesOf(data)))) << "opened for reading only";
    EXPECT_TRUE(both->writeAt(512, std::span<const std::byte>(bytesOf(data))));
    std::string back(512, '\0');
    // The reader sees at offset 512 what the other handle wrote there, so both handles reach the
    // same storage.
    EXPECT_TRUE(reader->readAt(512, bytesOf(back)));
    EXPECT_EQ(back, data);
    std::uint64_t size = 0;
    EXPECT_TRUE(both->size(size));
    // The size is the file's 4096 bytes.
    EXPECT_EQ(size, 4096u);
}

// A transfer that direct I/O cannot make goes to the storage the handle holds, never to whatever
// its path names by then: here another file has been renamed over the path.
TEST(FileIoHandle, UnalignedTransfersStayOnTheOpenedStorageWhenThePathIsTakenOver) {
    TempDir dir;
    const std::string path = dir.file("disk");
    writeFileBytes(path, std::string(8192, 'a'));
    writeFileBytes(dir.file("other"), std::string(8192, 'b'));
    // The hard link keeps the originally opened file reachable by name after the rename below
    // makes the path name another file.
    ASSERT_EQ(::link(path.c_str(), dir.file("opened").c_str()), 0);
    platform::FileHandle handle = platform::FileHandle::open(path, O_RDWR | O_DIRECT);
    // Opening with O_DIRECT fails with EINVAL on file systems that have no direct I/O, such as
    // tmpfs.
    if (!handle.valid() && errno == EINVAL) GTEST_SKIP() << "this file system has no direct I/O";
    ASSERT_TRUE(handle.valid());
    platform::FileIoHandle disk(std::move(handle), true, 512);
    // From here the path names the file of 'b' bytes, while the handle still holds the file of 'a'
    // bytes.
    ASSERT_EQ(::rename(dir.file("other").c_str(), path.c_str()), 0);

    std::string written = "unaligned";
    // Nine bytes at offset 100 match neither a 512-byte boundary nor a multiple of 512 in length.
    ASSERT_TRUE(disk.writeAt(100, bytesOf(written)));
    std::string read(5, '\0');
    // "unaligned" starts at 100, so five bytes from 102 are its characters 2 to 6, "align".
    ASSERT_TRUE(disk.readAt(102, bytesOf(read)));
    EXPECT_EQ(read, "align");
    // Flushed before the file is read back through a separate descriptor.
    ASSERT_TRUE(disk.flush());
    std::string expected(8192, 'a');
    expected.replace(100, written.size(), written);
    // EXPECT_TRUE on the comparison keeps a failure from printing both 8 KiB strings.
    EXPECT_TRUE(readFileBytes(dir.file("opened")) == expected);
    EXPECT_TRUE(readFileBytes(path) == std::string(8192, 'b')) << "written through the path";
}

TEST(StorageProbe, MountPointsOfADiskAndItsPartitionsComeFromMountinfo) {
    // Fields are mount id, parent id, major:minor, root, mount point and options; "\040" is
    // mountinfo's escape for a space, and the line lacking these fields must be skipped without
    // failing.
    const std::string mountInfo =
        "22 1 7:3 / /media/usb\\040stick rw,relatime shared:1 - ext4 /dev/loop3 rw\n"
        "23 1 7:4 /sub /srv/data rw - xfs /dev/loop3p1 rw\n"
        "24 1 8:0 / / rw - ext4 /dev/sda rw\n"
        "25 1 0:22 / /proc rw - proc proc rw\n"
        "broken line\n";
    struct Case {
        std::vector<std::uint64_t> devices;
        std::vector<std::string> points;
    } cases[] = {
        {{makedev(7, 3), makedev(7, 4)}, {"/media/usb stick", "/srv/data"}},
        {{makedev(7, 4)}, {"/srv/data"}},
        {{makedev(7, 5)}, {}},
        {{}, {}},
    };
    // Points come in the order of the mountinfo lines; an unknown device or an empty device list
    // yields none.
    for (const auto& c : cases) EXPECT_EQ(platform::mountPointsOf(mountInfo, c.devices), c.points);
}

// Spans as a disk of 8 MiB (device 10) with partitions at 1 MiB (11) and 5 MiB (12), a loop device
// over the disk from 1 MiB on (13), and files, give them.
TEST(StorageProbe, SpansOverlapWhenTheyShareAByteOfOneDeviceOrFile) {
    // Each span is a device number, a file identity, an offset and a length; in "first", the
    // partition's 4 MiB from 0 are the disk's 4 MiB from 1 MiB, which end exactly where "second"
    // begins at 5 MiB.
    constexpr std::uint64_t MiB = 1u << 20, end = platform::StorageSpan::kToTheEnd;
    using Spans = std::vector<platform::StorageSpan>;
    const Spans disk = {{10, {}, 0, 8 * MiB}};
    const Spans first = {{11, {}, 0, 4 * MiB}, {10, {}, MiB, 4 * MiB}};
    const Spans second = {{12, {}, 0, 3 * MiB}, {10, {}, 5 * MiB, 3 * MiB}};
    const Spans overDisk = {{13, {}, 0, 7 * MiB}, {10, {}, MiB, 7 * MiB}};
    // Device 0 with an identity marks a span of a file rather than a device, with kToTheEnd as its
    // length.
    const Spans file = {{0, {9, 1}, 0, end}};
    const Spans loopOverFile = {{14, {}, 0, MiB}, {0, {9, 1}, 4096, MiB}};
    const Spans otherFile = {{0, {9, 2}, 0, end}};
    struct Case {
        const char* name;
        Spans a, b;
        bool overlap;
    } cases[] = {
        {"a partition and its disk", first, disk, true},
        {"two partitions of one disk", first, second, false},
        {"a loop device over the disk and a partition in its range", overDisk, second, true},
        {"a file and a loop device over part of it", file, loopOverFile, true},
        {"two files", file, otherFile, false},
        {"the same number as device and as no device", {{0, {}, 0, end}}, {{0, {}, 0, end}}, false},
        {"a range that ends where the other begins", {{10, {}, 0, MiB}}, {{10, {}, MiB, end}}, false},
        {"an empty range", {{10, {}, MiB, 0}}, disk, false},
        {"ranges up to the largest offset", {{10, {}, end - 1, end}}, {{10, {}, 5, end}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::spansOverlap(c.a, c.b), c.overlap);
        // Each case is checked in both orders because overlap has to be symmetric.
        EXPECT_EQ(platform::spansOverlap(c.b, c.a), c.overlap);
    }
}

TEST(StorageProbe, FilesFoldersAndMissingPaths) {
    TempDir dir;
    writeFileBytes(dir.file("image"), std::string(10000, 'x'));
    auto file = platform::probeStorage(dir.file("image"));
    EXPECT_EQ(file.kind, platform::StorageProbe::Kind::RegularFile);
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(file.sizeBytes, 10000u);
    // Storage is allocated in whole blocks, so 10000 bytes written take at least 10000 bytes.
    EXPECT_GE(file.allocatedBytes, 10000u);
    EXPECT_TRUE(file.identity.known());
    EXPECT_FALSE(file.inUse());
    // The folder must exist for "sub/../image" to resolve; the identity then matches the file
    // reached by its plain path.
    std::filesystem::create_directory(dir.file("sub"));
    EXPECT_EQ(platform::probeStorage(dir.file("sub/../image")).identity, file.identity);

    EXPECT_EQ(platform::probeStorage(dir.path()).kind, platform::StorageProbe::Kind::Directory);
    auto missing = platform::probeStorage(dir.file("none"));
    EXPECT_FALSE(missing.exists());
    // A missing path is reported through error as ENOENT rather than by failing the call.
    EXPECT_EQ(missing.error, ENOENT);
}

// The files of a folder, by name.
std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    // Only the final component of each entry is kept, and the set puts the names in sorted order.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(ImageFile, AnOlderImageIsLockedWhileANewOneIsWrittenAndNoWriterWhileItIsRead) {
    TempDir dir;
    const std::string path = dir.file("disk.img");
    writeFileBytes(path, "older");
    // Creating over an existing image locks the older file: neither a reader nor a second writer
    // may open it, and both fail with EBUSY.
    auto writing = platform::createImageFile(path);
    ASSERT_TRUE(writing);
    errno = 0;
    EXPECT_FALSE(platform::openImageFile(path)) << "not restored while it is about to be replaced";
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(platform::createImageFile(path));
    EXPECT_EQ(errno, EBUSY);
    // Dropping the writer without commit releases the lock.
    writing.reset();
    auto reading = platform::openImageFile(path);
    EXPECT_TRUE(reading);
    // Two readers may hold the file at once, but any reader keeps a writer out.
    EXPECT_TRUE(platform::openImageFile(path)) << "readers share the file";
    EXPECT_FALSE(platform::createImageFile(path)) << "no writer while it is read";
}

TEST(ImageFile, ANewImageTakesItsNameOnlyWhenCommitted) {
    TempDir dir;
    const std::string path = dir.file("a.img");
    const std::string older(10000, 'o');
    writeFileBytes(path, older);
    std::string data = "new";

    auto abandoned = platform::createImageFile(path);
    ASSERT_NE(abandoned, nullptr);
    // The new image is written under another name, so the older file keeps its contents meanwhile.
    EXPECT_NE(abandoned->writingPath(), path);
    ASSERT_TRUE(abandoned->writeAt(0, std::span<const std::byte>(bytesOf(data))));
    // Releasing an image that was never committed removes its unfinished file.
    abandoned.reset();
    EXPECT_EQ(readFileBytes(path), older) << "an image not committed leaves the older file as it was";
    EXPECT_EQ(folderEntries(dir.path()), std::set<std::string>{"a.img"}) << "and no unfinished file";

    auto image = platform::createImageFile(path);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->writeAt(0, std::span<const std::byte>(bytesOf(data))));
    EXPECT_EQ(readFileBytes(path), older) << "not under its name while it is written";
    ASSERT_TRUE(image->commit());
    image.reset();
    // Three bytes where there were 10000 show that the committed file replaced the older one
    // rather than writing over its start.
    EXPECT_EQ(readFileBytes(path), "new");
    // After commit only the final name remains in the folder.
    EXPECT_EQ(folderEntries(dir.path()), std::set<std::string>{"a.img"});
    EXPECT_EQ(platform::openImageFile(dir.file("missing.img")), nullptr);
}

TEST(ImageFile, AnOlderFileWhoseRoomIsNeededIsEmptiedAtTheStart) {
    TempDir dir;
    const std::string path = dir.file("a.img");
    writeFileBytes(path, std::string(10000, 'o'));
    // Passing true empties the older file as soon as the new image is created, before any data is
    // written.
    auto image = platform::createImageFile(path, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(readFileBytes(path), "");
}

TEST(ImageFile, AnUnfinishedImageInAFolderThatKeepsItIsSaidToStay) {
    TempDir dir;
    const std::string path = dir.file("a.img");
    auto image = platform::createImageFile(path);
    ASSERT_NE(image, nullptr);
    const std::string writing = image->writingPath();
    // An append-only folder (root) or one without write permission (anyone else) allows no removal.
    const bool appendOnly = ::geteuid() == 0;
    const std::string keep = appendOnly ? "chattr +a '" + dir.path() + "'" : "chmod 0555 '" + dir.path() + "'";
    const std::string undo = appendOnly ? "chattr -a '" + dir.path() + "'" : "chmod 0755 '" + dir.path() + "'";
    if (std::system(keep.c_str()) != 0) GTEST_SKIP() << "the folder's file system cannot be made append-only";
    const bool removed = image->discard();
    // errno is saved at once because the std::system call below may change it.
    const int error = errno;
    // Undone before any assertion so the temporary folder can still be removed.
    std::system(undo.c_str());
    EXPECT_FALSE(removed);
    // EPERM comes from the append-only attribute and EACCES from the missing write permission.
    EXPECT_TRUE(error == EPERM || error == EACCES) << error;
    EXPECT_TRUE(std::filesystem::exists(writing));
}

TEST(TextFile, AWholeFileReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    writeFileBytes(dir.file("target"), "keep");
    std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
    // Writing a whole file through a symlink replaces the link with a regular file of that name
    // and leaves the link's target untouched.
    ASSERT_TRUE(platform::writeTextFile(dir.file("link"), "map"));
    EXPECT_EQ(readFileBytes(dir.file("target")), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(readFileBytes(dir.file("link")), "map");

    platform::TextFile log;
    std::filesystem::create_symlink(dir.file("target"), dir.file("loglink"));
    EXPECT_FALSE(log.create(dir.file("loglink")));
    // A log refuses to be created over a symlink, with ELOOP as opening with O_NOFOLLOW gives.
    EXPECT_EQ(log.error(), ELOOP);
    EXPECT_FALSE(log.create(dir.path())) << "a folder is no log";
    EXPECT_EQ(readFileBytes(dir.file("target")), "keep");
}

TEST(Volume, RelativeOrUnknownPathsAreNotFat32AndFreeSpaceIsMeasured) {
    EXPECT_FALSE(platform::isFat32Volume("disk.img"));
    EXPECT_FALSE(platform::isFat32Volume(""));
    TempDir dir;
    // A path whose file does not exist yet is not treated as on FAT32, yet its free space can
    // still be measured.
    EXPECT_FALSE(platform::isFat32Volume(dir.file("not-yet.img")));
    auto free = platform::availableBytes(dir.file("not-yet.img"));
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
}

// The room an image may take is what this user may write, as df reports it, not the blocks
// the file system keeps back for root.
TEST(Volume, FreeSpaceIsWhatDfCallsAvailable) {
    TempDir dir;
    const std::string out = dir.file("df.txt");
    // -B1 makes df report bytes and tail drops its header line, leaving the one figure.
    ASSERT_EQ(std::system(("df -B1 --output=avail '" + dir.path() + "' | tail -n 1 > '" + out + "'").c_str()), 0);
    const std::uint64_t reported = std::stoull(readFileBytes(out));
    auto free = platform::availableBytes(dir.file("not-yet.img"));
    ASSERT_TRUE(free.has_value());
    // Other programs write meanwhile: the figures agree to within a little.
    const std::uint64_t slack = 256u << 20;
    EXPECT_LE(*free, reported + slack);
    EXPECT_GE(*free + slack, reported);
}

TEST(LocalTime, CompactDateHasEightDigits) {
    // Year, zero-padded month and zero-padded day run together into eight digits.
    EXPECT_EQ(platform::formatCompactDate(localNoon(2026, 3, 5)), "20260305");
    EXPECT_FALSE(platform::formatTimeOfDay(localNoon(2026, 3, 5)).empty());
}

TEST(ProfileIni, ReadsAndWritesWithTheFamiliarRules) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    // Keys and values are trimmed of spaces and the quotes around a value are dropped; only '='
    // separates key from value, so "IDS_SIZE:" is a key in its own right.
    writeFileBytes(path, "; top comment\n[Vesk Trevane]\n  IDS_A =  \"quoted value\"  \nIDS_SIZE:=with colon\n"
                         "IDS_SIZE=without\n[Other]\nIDS_A=other\n");
    struct Case {
        const char* section;
        const char* key;
        std::size_t max;
        const char* expected;
    } cases[] = {
        {"vesk trevane", "ids_a", 100, "quoted value"},
        {"Vesk Trevane", "IDS_SIZE:", 100, "with colon"},
        {"Vesk Trevane", "IDS_SIZE", 100, "without"},
        {"Vesk Trevane", "IDS_A", 7, "quoted"},
        {"Vesk Trevane", "IDS_MISSING", 100, "default"},
        {"Missing", "IDS_A", 100, "default"},
        {"Other", "IDS_A", 100, "other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::readProfileString(path, c.section, c.key, "default", c.max), c.expected) << c.key;
        // Reading from text already in memory follows the same rules as reading the file.
        EXPECT_EQ(platform::readProfileStringFromText(readFileBytes(path), c.section, c.key, "default", c.max),
                  c.expected)
            << c.key;
    }
    // A missing file gives the default, as a missing section or key does.
    EXPECT_EQ(platform::readProfileString(dir.file("none.ini"), "S", "K", "dflt", 100), "dflt");

    // The first call adds a section that does not exist yet; the second changes a key found
    // without regard to case.
    ASSERT_TRUE(platform::writeProfileString(path, "Trevane", "IDS_SYSTEMBACKUP", "20260305"));
    ASSERT_TRUE(platform::writeProfileString(path, "VESK TREVANE", "ids_a", "changed"));
    std::string after = readFileBytes(path);
    // Lines the writes did not touch, comments included, stay in the file.
    EXPECT_NE(after.find("; top comment"), std::string::npos);
    EXPECT_NE(after.find("IDS_SIZE:=with colon"), std::string::npos);
    EXPECT_EQ(platform::readProfileString(path, "Vesk Trevane", "IDS_A", "", 100), "changed");
    EXPECT_EQ(platform::readProfileString(path, "Other", "IDS_A", "", 100), "other");
    EXPECT_EQ(platform::readProfileString(path, "Trevane", "IDS_SYSTEMBACKUP", "", 100), "20260305");

    // Writing to a file that does not exist creates it.
    ASSERT_TRUE(platform::writeProfileString(dir.file("new.ini"), "Trevane", "K", "v"));
    EXPECT_EQ(platform::readProfileString(dir.file("new.ini"), "trevane", "k", "", 100), "v");
}

TEST(ProfileIni, ReadsUtf16LittleEndianFilesWithAMark) {
    TempDir dir;
    std::string text = "[Vesk Trevane]\r\nIDS_X=Gr\xC3\xBC\xC3\x9F" "e\r\n";
    // FF FE is the byte order mark of UTF-16 little-endian.
    std::string utf16 = "\xFF\xFE";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        // A 0xC3 lead byte and the low six bits of the next byte give a code unit from 0xC0 to
        // 0xFF; the loop handles no other multi-byte sequence.
        if (c == 0xC3) code = 0xC0 | (static_cast<unsigned char>(text[++i]) & 0x3F);
        // Each code unit is written low byte first, so ASCII text and CRLF line ends become the
        // byte followed by a zero.
        utf16 += static_cast<char>(code & 0xFF);
        utf16 += static_cast<char>(code >> 8);
    }
    writeFileBytes(dir.file("u.ini"), utf16);
    // The reader must turn the UTF-16 text back into the UTF-8 the caller compares against.
    EXPECT_EQ(platform::readProfileString(dir.file("u.ini"), "Vesk Trevane", "IDS_X", "", 100), "Gr\xC3\xBC\xC3\x9F" "e");
}

TEST(RuntimeFolder, LocksAndSocketsGoOnlyWhereNoOtherUserCanWrite) {
    TempDir dir;
    const std::string tempRoot = dir.file("tmp");
    // The fallback is a folder under the temporary root named by the program name and the current
    // user's id.
    const std::string fallback = tempRoot + "/vesk-plenmar-" + std::to_string(platform::currentUserId());
    std::filesystem::create_directory(tempRoot);
    ASSERT_EQ(::mkdir(dir.file("private").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0700), 0);
    // chmod sets the mode after mkdir because the umask could have cleared bits of the mode passed
    // to mkdir.
    ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
    std::filesystem::create_directory_symlink(dir.file("private"), dir.file("link"));
    writeFileBytes(dir.file("file"), "not a folder");

    struct Case {
        const char* name;
        std::string runtimeDir;
        std::string expected;
    } cases[] = {
        {"the user's own", dir.file("private"), dir.file("private")},
        {"not set", "", fallback},
        {"relative", "private", fallback},
        {"writable by others", dir.file("open"), fallback},
        {"a link to a folder", dir.file("link"), fallback},
        {"a file", dir.file("file"), fallback},
        {"missing", dir.file("missing"), fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::userRuntimeFolder(c.runtimeDir, tempRoot, "vesk-plenmar"), c.expected) << c.name;

    ASSERT_TRUE(platform::makePrivateFolder(fallback));
    struct stat made {};
    ASSERT_EQ(::lstat(fallback.c_str(), &made), 0);
    // A folder made by makePrivateFolder is readable, writable and searchable by its owner alone.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::makePrivateFolder(fallback)) << "an existing private folder is used as it is";
    // A folder others can write, a link, a file, and a path whose parent is missing are all
    // refused.
    for (const char* refused : {"open", "link", "file", "missing/below"})
        EXPECT_FALSE(platform::makePrivateFolder(dir.file(refused))) << refused;
}

}  // namespace
}  // namespace vesk::test
