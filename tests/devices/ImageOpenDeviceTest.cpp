// An image's file systems opened with vesk-cli mount --open, as root: each partition's file
// system is mounted read-only from a read-only loop device over its partition file, and vesk-cli
// unmount takes all of it down again, leaving no mount, loop device, folder or process. A file
// system the kernel refuses is named and the others still open; a file open in an opened file
// system keeps everything in place until it is closed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>

#include "tests/cli/CliProcess.h"
#include "tests/devices/FileSystemsDisk.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// The image mounted with vesk-cli; unmounted with vesk-cli when it goes, whatever the test did.
struct ImageMounted {
    std::string folder;
    std::string scratch;
    ~ImageMounted() {
        if (!folder.empty()) runCli({"unmount", folder}, scratch);
    }
};

void expectSameFiles(const std::string& expected, const std::string& actual) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
        if (!entry.is_regular_file()) continue;
        const std::string twin = actual + "/" + fs::relative(entry.path(), expected).string();
        EXPECT_TRUE(readFileBytes(twin) == readFileBytes(entry.path())) << twin;
        ++files;
    }
    EXPECT_EQ(files, 5);
}

// Loop devices whose file lies in `folder`.
std::vector<std::string> loopDevicesIn(const std::string& folder) {
    std::vector<std::string> devices;
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        std::ifstream backing(entry.path() / "loop/backing_file");
        std::string file;
        if (std::getline(backing, file) && file.starts_with(folder + "/")) devices.push_back(entry.path().filename());
    }
    return devices;
}

// Lines of the mount table that name `path`.
std::vector<std::string> mountsNaming(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
        if (line.find(path) != std::string::npos) lines.push_back(line);
    return lines;
}

pid_t serverOf(const std::string& folder) {
    for (const std::string& line : mountsNaming(" " + folder + " ")) {
        const std::size_t at = line.find("vesk-plenmar:");
        if (at != std::string::npos) return static_cast<pid_t>(std::stol(line.substr(at + 13)));
    }
    return -1;
}

class ImageOpenDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        if (!fuseAvailable(why)) GTEST_SKIP() << why;
    }

    // The disk, imaged with vesk-cli (compressed or raw), mounted with --open.
    ProcessResult mountOpen(bool refusedThirdFileSystem, bool compressed, ImageMounted& mounted) {
        files = {dir.file("disk.bin"), dir.file("p1-files"), dir.file("p3-files")};
        const std::string why = makeFileSystemsDisk(files, refusedThirdFileSystem);
        if (!why.empty()) {
            ADD_FAILURE() << why;
            return {};
        }
        const std::string image = dir.file(compressed ? "disk.vimg" : "disk.img");
        std::vector<std::string> args{"image", files.disk, image};
        if (compressed) args.push_back("--compress");
        ProcessResult made = runCli(args, dir.path());
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        mounted.folder = dir.file("view");
        mounted.scratch = dir.path();
        fs::create_directories(mounted.folder);
        return runCli({"mount", image, mounted.folder, "--open"}, dir.path());
    }

    // Nothing of the mount is left: no loop device over its files, no mount of it or of the
    // folders it printed, and those folders removed.
    void expectNothingLeft(const std::string& view, const std::vector<std::string>& opened, pid_t server) {
        EXPECT_EQ(loopDevicesIn(view), std::vector<std::string>{});
        EXPECT_EQ(mountsNaming(view), std::vector<std::string>{});
        for (const std::string& folder : opened) {
            EXPECT_EQ(mountsNaming(folder), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(folder)) << folder;
        }
        EXPECT_TRUE(::kill(server, 0) != 0 ||
                    readFileBytes("/proc/" + std::to_string(server) + "/stat").find(") Z") != std::string::npos)
            << "the server still runs";
    }

    TempDir dir;
    FileSystemsDiskFiles files;
};

TEST_F(ImageOpenDeviceTest, EveryFileSystemOpensReadOnlyAndUnmountLeavesNothing) {
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        ImageMounted mounted;
        ProcessResult result = mountOpen(false, compressed, mounted);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // p2 holds no file system: two folders, in the partitions' order.
        const std::vector<std::string> opened = outputLines(result.out);
        ASSERT_EQ(opened.size(), 2u) << result.out;
        EXPECT_NE(result.err.find("/p1 is open read-only at " + opened[0]), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("/p3 is open read-only at " + opened[1]), std::string::npos) << result.err;
        expectSameFiles(files.p1Files, opened[0]);
        expectSameFiles(files.p3Files, opened[1]);
        EXPECT_EQ(loopDevicesIn(mounted.folder).size(), 2u);
        for (const std::string& folder : opened) {
            const auto lines = mountsNaming(" " + folder + " ");
            ASSERT_EQ(lines.size(), 1u) << folder;
            EXPECT_NE(lines[0].find(" ro,"), std::string::npos) << lines[0];
            std::ofstream written(folder + "/new-file");
            EXPECT_FALSE(written.is_open()) << "a file could be created in " << folder;
        }

        const pid_t server = serverOf(mounted.folder);
        ASSERT_GT(server, 0);
        ProcessResult unmounted = runCli({"unmount", mounted.folder}, dir.path());
        EXPECT_EQ(unmounted.exitStatus, 0) << unmounted.err;
        expectNothingLeft(mounted.folder, opened, server);
        mounted.folder.clear();
        fs::remove_all(dir.file("view"));
    }
}

TEST_F(ImageOpenDeviceTest, AFileSystemTheKernelRefusesIsNamedAndTheOthersOpen) {
    ImageMounted mounted;
    ProcessResult result = mountOpen(true, true, mounted);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("cannot open the ext4 file system of " + mounted.folder + "/p3: the system cannot mount it"),
              std::string::npos)
        << result.err;
    const std::vector<std::string> opened = outputLines(result.out);
    ASSERT_EQ(opened.size(), 1u) << result.out;
    expectSameFiles(files.p1Files, opened[0]);
    EXPECT_EQ(loopDevicesIn(mounted.folder).size(), 1u) << "the refused file system's loop device is left";

    const pid_t server = serverOf(mounted.folder);
    ProcessResult unmounted = runCli({"unmount", mounted.folder}, dir.path());
    EXPECT_EQ(unmounted.exitStatus, 0) << unmounted.err;
    expectNothingLeft(mounted.folder, opened, server);
    mounted.folder.clear();
}

TEST_F(ImageOpenDeviceTest, AFileOpenInAFileSystemKeepsEverythingUntilItIsClosed) {
    ImageMounted mounted;
    ProcessResult result = mountOpen(false, true, mounted);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> opened = outputLines(result.out);
    ASSERT_EQ(opened.size(), 2u) << result.out;
    const pid_t server = serverOf(mounted.folder);
    {
        std::ifstream held(opened[1] + "/d0/f0.bin");
        ASSERT_TRUE(held.is_open());
        ProcessResult refused = runCli({"unmount", mounted.folder}, dir.path());
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_NE(refused.err.find("cannot unmount " + opened[1]), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("still open"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(mounted.folder + " stays mounted"), std::string::npos) << refused.err;
        // The file system with the open file and the image stay whole; the other may be closed.
        EXPECT_EQ(mountsNaming(" " + opened[1] + " ").size(), 1u);
        EXPECT_EQ(serverOf(mounted.folder), server);
        expectSameFiles(files.p3Files, opened[1]);
    }
    ProcessResult unmounted = runCli({"unmount", mounted.folder}, dir.path());
    EXPECT_EQ(unmounted.exitStatus, 0) << unmounted.err;
    expectNothingLeft(mounted.folder, opened, server);
    mounted.folder.clear();
}

}  // namespace
}  // namespace vesk::test
