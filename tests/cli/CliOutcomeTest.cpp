// How vesk-cli ends a run that cannot give an exact copy: a full volume, a signal, too little
// memory, a file another process holds. None of them may end with exit 0 or leave an image that
// looks whole; the texts follow the language the window chose.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "config/TextLookup.h"
#include "platform/FileHandle.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

const std::string kRawHeader("\xF2\x2B\x00\x00", 4);

std::string englishText(const std::string& key) {
    return config::LookupText(std::string(VESK_BINARY_DIR) + "/bin/Lang/English.ini", key);
}

std::string lastLine(const std::string& text) {
    auto lines = outputLines(text);
    return lines.empty() ? std::string() : lines.back();
}

// A small tmpfs, unmounted on destruction.
class SmallVolume {
public:
    SmallVolume(const std::string& folder, const std::string& size) : folder_(folder) {
        fs::create_directory(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallVolume() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

// The free-space check passes, then the volume fills up: incompressible data grow a little in
// their records. The run fails, says so, and leaves no image behind.
TEST(CliOutcome, AnImageOntoAVolumeThatFillsUpFailsAndIsRemoved) {
    TempDir dir;
    SmallVolume volume(dir.file("volume"), "5m");
    if (!volume.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << volume.why();
    const std::uint64_t sourceBytes = 4u << 20;
    writeFileBytes(dir.file("src"), diskContent(sourceBytes, 12, true));
    // Leaves 4 KiB more than the source: enough for the plan, not for the records.
    writeFileBytes(dir.file("volume/filler"), std::string((1u << 20) - 4096, 'f'));

    ProcessResult result = runCli({"image", dir.file("src"), dir.file("volume/disk.img"), "--compress"}, dir.path());

    EXPECT_EQ(result.exitStatus, 2) << result.out << result.err;
    const auto rows = printedRows(result.out);
    ASSERT_EQ(rows.size(), 2u) << result.out;
    EXPECT_EQ(rows[1].text, englishText("IDS_FAIL_TO_WRITE"));
    EXPECT_EQ(rows[1].reason, "No space left on device");
    EXPECT_EQ(lastLine(result.out), englishText("IDS_IMAGE_INCOMPLETE"));
    EXPECT_EQ(result.out.find(englishText("IDS_COMPLETED")), std::string::npos) << "no completion row";
    EXPECT_NE(result.err.find("removed"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir.file("volume/disk.img")));
}

// A destination disk that fills up in the middle holds no copy: the run fails with its message
// and exit 2, after the row of the refused write, and gives no hash. Here the disk is a file
// standing in for one, larger than its volume has room for.
TEST(CliOutcome, ACopyOntoADestinationThatFillsUpFails) {
    TempDir dir;
    SmallVolume volume(dir.file("volume"), "1m");
    if (!volume.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << volume.why();
    const std::uint64_t sourceBytes = 4u << 20;
    writeFileBytes(dir.file("src"), diskContent(sourceBytes, 17, true));
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("raw.img")}, dir.path()).exitStatus, 0);
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("packed.img"), "--compress"}, dir.path()).exitStatus, 0);

    for (const std::string source : {"src", "raw.img", "packed.img"}) {
        SCOPED_TRACE(source);
        const std::string disk = dir.file("volume/disk");
        {
            platform::FileHandle file = platform::FileHandle::open(disk, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_TRUE(file.valid());
            ASSERT_EQ(::ftruncate(file.fd(), static_cast<off_t>(sourceBytes)), 0);
        }
        ProcessResult result =
            runCli({source == "src" ? "clone" : "restore", dir.file(source), disk, "--hash"}, dir.path());

        EXPECT_EQ(result.exitStatus, 2) << result.out << result.err;
        const auto rows = printedRows(result.out);
        ASSERT_EQ(rows.size(), 2u) << result.out;
        EXPECT_EQ(rows[1].text, englishText("IDS_FAIL_TO_WRITE"));
        EXPECT_EQ(rows[1].reason, "No space left on device");
        EXPECT_EQ(lastLine(result.out), englishText("IDS_DEST_WRITE_FAIL"));
        EXPECT_EQ(result.out.find(englishText("IDS_COMPLETED_ERRORS")), std::string::npos) << "no completion row";
        EXPECT_EQ(result.err.find("SHA-256"), std::string::npos) << result.err;
        fs::remove(disk);
    }
}

// The files of the folder whose names hold `part`.
std::vector<std::string> filesNamed(const std::string& folder, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(part) != std::string::npos) found.push_back(entry.path());
    return found;
}

// Whatever ends an image run early, nothing under the image's name is ever a partial image: an
// older file there keeps its bytes, and the unfinished file goes (SIGKILL leaves it under its
// temporary name, which no one takes for an image).
TEST(CliOutcome, NoEndOfARunLeavesAPartialImageUnderItsName) {
    TempDir dir;
    {
        // A large sparse disk: its image takes long enough to be stopped in the middle.
        platform::FileHandle source = platform::FileHandle::open(dir.file("src"), O_WRONLY | O_CREAT, 0644);
        ASSERT_TRUE(source.valid());
        ASSERT_EQ(::ftruncate(source.fd(), off_t{1} << 30), 0);
    }
    struct Case {
        const char* name;
        int signal;  // sent to vesk-cli
        int exitStatus;
        bool unfinishedRemoved;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, 130, true},
        {"SIGTERM", SIGTERM, 130, true},
        {"SIGHUP", SIGHUP, 130, true},
        {"SIGKILL", SIGKILL, 128 + SIGKILL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(dir.file("disk.img"), "older image");
        RunningProgram running =
            startProgram(VESK_CLI_PATH, {"image", dir.file("src"), dir.file("disk.img"), "--compress"}, dir.path());
        // Once the unfinished image holds data, the run is in the middle.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool started = false;
        while (!started && std::chrono::steady_clock::now() < deadline) {
            for (const auto& path : filesNamed(dir.path(), "disk.img.unfinished-"))
                if (fs::file_size(path) > 0) started = true;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(started);
        running.signal(c.signal);
        ProcessResult result = running.wait();

        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
        EXPECT_EQ(readFileBytes(dir.file("disk.img")), "older image");
        const auto left = filesNamed(dir.path(), "disk.img.unfinished-");
        EXPECT_EQ(left.empty(), c.unfinishedRemoved);
        if (c.signal != SIGKILL) {
            EXPECT_EQ(printedRows(result.out).size(), 1u) << "no completion row:\n" << result.out;
            EXPECT_NE(result.err.find("stopped"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("the unfinished image was removed"), std::string::npos) << result.err;
        }
        for (const auto& path : left) fs::remove(path);
    }
    // With no older file, nothing stands under the name.
    fs::remove(dir.file("disk.img"));
    RunningProgram running = startProgram(VESK_CLI_PATH, {"image", dir.file("src"), dir.file("disk.img")}, dir.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (filesNamed(dir.path(), "disk.img.unfinished-").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    running.signal(SIGKILL);
    running.wait();
    EXPECT_FALSE(fs::exists(dir.file("disk.img")));
    ProcessResult restore = runCli({"restore", dir.file("disk.img"), dir.file("src")}, dir.path());
    EXPECT_EQ(restore.exitStatus, 64) << "nothing to restore: " << restore.err;
}

// A reader of the rows that goes away (`| head -c 1`) does not kill the run between a write and
// the image's name: it ends as a whole image or as a stopped run that kept the older file.
TEST(CliOutcome, AReaderThatGoesAwayLeavesAWholeImageOrTheOlderFile) {
    TempDir dir;
    writeFileBytes(dir.file("src"), diskContent(8u << 20, 21));
    writeFileBytes(dir.file("disk.img"), "older image");
    const std::string command = "'" + std::string(VESK_CLI_PATH) + "' image '" + dir.file("src") + "' '" +
                                dir.file("disk.img") + "' --compress | head -c 1; exit ${PIPESTATUS[0]}";
    ProcessResult run = runProgram("bash", {"-c", command}, dir.path());
    ASSERT_NE(run.exitStatus, 128 + SIGPIPE) << "killed by the closed pipe";
    if (run.exitStatus == 0) {
        ProcessResult image = runCli({"hash", dir.file("disk.img")}, dir.path());
        ProcessResult disk = runCli({"hash", dir.file("src")}, dir.path());
        EXPECT_EQ(image.out.substr(0, 64), disk.out.substr(0, 64)) << "a completed image is whole";
    } else {
        EXPECT_EQ(run.exitStatus, 130) << run.err;
        EXPECT_EQ(readFileBytes(dir.file("disk.img")), "older image");
    }
    EXPECT_TRUE(filesNamed(dir.path(), "disk.img.unfinished-").empty());
}

// Memory or threads that cannot be had end the run with a message and exit 2, never a crash.
TEST(CliOutcome, TooLittleMemoryEndsWithAMessageNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits tried here";
#else
    TempDir dir;
    writeFileBytes(dir.file("src"), diskContent(16u << 20, 13));
    bool failedCleanly = false;
    // Below about 64 MiB the loader cannot map Qt's libraries (the bus client) and the program never starts.
    for (rlim_t megabytes : {80, 96, 128, 192}) {
        SCOPED_TRACE(testing::Message() << megabytes << " MiB of address space");
        const rlim_t bytes = megabytes << 20;
        RunningProgram running = startProgram(
            VESK_CLI_PATH, {"image", dir.file("src"), dir.file("disk.img"), "--compress"}, dir.path(), {}, [bytes] {
                rlimit limit{bytes, bytes};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        ProcessResult result = running.wait();
        EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 2) << result.exitStatus << "\n" << result.err;
        if (result.exitStatus == 2) {
            failedCleanly = true;
            EXPECT_EQ(lastLine(result.out), englishText("IDS_NO_RESOURCES")) << result.out << result.err;
            EXPECT_FALSE(fs::exists(dir.file("disk.img"))) << "an unfinished image was left";
        }
    }
    EXPECT_TRUE(failedCleanly) << "no limit was tight enough to fail the run";
#endif
}

// Memory is bounded in bytes whatever the records: 200,000 records of one sector each, imaged and
// restored, each within 64 MiB at its peak, the program itself included.
TEST(CliOutcome, ManySmallRecordsStayWithinTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own memory hides the program's";
#else
    constexpr std::uint64_t kBound = 64u << 20;
    // The child's peak counts what this process held when it forked: nothing large is held then.
    constexpr std::uint64_t kDiskBytes = 200000 * 512;
    TempDir dir;
    writeFileBytes(dir.file("src"), diskContent(kDiskBytes, 16));
    writeFileBytes(dir.file("dst"), std::string(kDiskBytes, '\xEE'));
    ProcessResult imaged = runCli({"image", dir.file("src"), dir.file("disk.img"), "--compress", "--sector-size", "512",
                                   "--sectors-per-track", "1", "--yes"},
                                  dir.path());
    ASSERT_EQ(imaged.exitStatus, 0) << imaged.err;
    EXPECT_LE(imaged.peakResidentBytes, kBound);
    EXPECT_GT(imaged.peakResidentBytes, 0u) << "the peak was not measured";

    ProcessResult restored = runCli({"restore", dir.file("disk.img"), dir.file("dst"), "--yes"}, dir.path());
    ASSERT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_LE(restored.peakResidentBytes, kBound);
    EXPECT_TRUE(readFileBytes(dir.file("dst")) == readFileBytes(dir.file("src")));
#endif
}

// While an image is written it is this process's alone; while it is restored nobody writes it.
TEST(CliOutcome, AnImageFileHeldByAnotherProcessIsRefused) {
    TempDir dir;
    writeFileBytes(dir.file("src"), diskContent(100 * 512, 14));
    writeFileBytes(dir.file("dst"), std::string(100 * 512, '\xEE'));
    writeFileBytes(dir.file("disk.img"), kRawHeader + diskContent(100 * 512, 15));
    platform::FileHandle held = platform::FileHandle::open(dir.file("disk.img"), O_RDWR);
    ASSERT_TRUE(held.valid());
    ASSERT_TRUE(platform::lockFile(held.fd(), true));

    for (const auto& arguments : std::vector<std::vector<std::string>>{{"image", dir.file("src"), dir.file("disk.img")},
                                                                        {"restore", dir.file("disk.img"), dir.file("dst")}}) {
        SCOPED_TRACE(arguments.front());
        ProcessResult result = runCli(arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 64) << result.err;
        EXPECT_NE(result.err.find("busy"), std::string::npos) << result.err;
    }
    EXPECT_EQ(readFileBytes(dir.file("disk.img")).size(), 4u + 100 * 512) << "the held image was changed";
    EXPECT_EQ(readFileBytes(dir.file("dst")), std::string(100 * 512, '\xEE'));
}

// The program's texts are those of the language the window chose, found beside the program.
TEST(CliOutcome, TextsFollowTheChosenLanguage) {
    TempDir dir;
    fs::copy_file(VESK_CLI_PATH, dir.file("vesk-cli"));
    fs::permissions(dir.file("vesk-cli"), fs::perms::owner_all);
    fs::copy(std::string(VESK_BINARY_DIR) + "/bin/Lang", dir.file("Lang"));
    writeFileBytes(dir.file("Settings.INI"), "[Vesk Trevane]\nIDS_LANGUAGE=German\n");
    writeFileBytes(dir.file("src"), diskContent(10 * 512, 16));
    writeFileBytes(dir.file("dst"), std::string(10 * 512, '\xEE'));

    ProcessResult result = runProgram(dir.file("vesk-cli"), {"clone", dir.file("src"), dir.file("dst")}, dir.path());

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string german = dir.file("Lang/German.ini");
    EXPECT_EQ(printedRows(result.out),
              (std::vector<PrintedRow>{{config::LookupText(german, "IDS_STARTED"), "0"},
                                       {config::LookupText(german, "IDS_COMPLETED"), "10"}}));
    EXPECT_EQ(lastLine(result.out), config::LookupText(german, "IDS_CLONECOMPLETE"));
    EXPECT_EQ(lastLine(result.out), "Der Datenträger wurde geklont.");
}

}  // namespace
}  // namespace vesk::test
