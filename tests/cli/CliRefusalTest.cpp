// Input vesk-cli cannot use is refused with exit status 64 and one line naming the problem,
// before anything is written.

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

// Four bytes the tests put before a raw image's data; the restore cases accept files that start
// with them.
const std::string kRawHeader("\xF2\x2B\x00\x00", 4);
// NotAnImage builds refusals from this header's first three bytes and from its bytes in reverse
// order.
const std::string kCompressedHeader("\xF3\x2B\x00\x00", 4);

// Checks the whole refusal: status 64, empty stdout, and stderr of exactly one newline-terminated
// line starting "vesk-cli: " that contains every mention. The ASSERT returns only from this
// helper, so a wrong line count skips the checks that read lines[0] while the caller's loop goes
// on.
void expectRefused(const ProcessResult& result, const std::vector<std::string>& mentions) {
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_EQ(result.out, "");
    auto lines = outputLines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    // Safe to read, since one line means err is not empty; fails when that line lacks its newline.
    EXPECT_EQ(result.err.back(), '\n');
    EXPECT_EQ(lines[0].rfind("vesk-cli: ", 0), 0u) << lines[0];
    for (const auto& mention : mentions) EXPECT_NE(lines[0].find(mention), std::string::npos) << lines[0];
}

// Each test gets its own TempDir, and every file made with disk() is compared at the end by
// expectUntouched.
class CliRefusal : public testing::Test {
protected:
    // A file standing in for a disk, remembered so the test can show it was left alone.
    std::string disk(const std::string& name, const std::string& bytes) {
        writeFileBytes(dir.file(name), bytes);
        // Records the bytes as written, so a later write shows up even when it keeps the length.
        kept.emplace_back(dir.file(name), bytes);
        return dir.file(name);
    }
    void expectUntouched() {
        for (const auto& [path, bytes] : kept) EXPECT_EQ(readFileBytes(path), bytes) << path << " was changed";
    }

    TempDir dir;
    // One path and its expected bytes for each disk() call.
    std::vector<std::pair<std::string, std::string>> kept;
};

TEST_F(CliRefusal, MissingOrUnusablePaths) {
    const std::string source = disk("src", diskContent(100 * 512, 1));
    // Filled with 0xEE so any byte the CLI writes shows up as a change.
    const std::string target = disk("dst", std::string(100 * 512, '\xEE'));
    // A valid one-sector raw image, so in its restore case only the missing destination is wrong.
    const std::string image = disk("good.img", kRawHeader + std::string(512, 'x'));
    const std::string missing = dir.file("missing");
    // A folder given where the image should go, to be refused as not a regular file.
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    } cases[] = {
        {{"clone", missing, target}, {"source", missing, "No such file"}},
        {{"clone", source, missing}, {"destination", missing, "No such file"}},
        {{"image", missing, dir.file("new.img")}, {"source", missing, "No such file"}},
        {{"image", source, dir.file("folder")}, {"regular file", dir.file("folder")}},
        {{"restore", missing, target}, {"image", missing, "No such file"}},
        {{"restore", image, missing}, {"destination", missing, "No such file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Each run's capture files are written in the test folder and removed after the wait.
        expectRefused(runCli(c.arguments, dir.path()), c.mentions);
    }
    expectUntouched();
    // The refused clone did not create the missing destination.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.img"))) << "the image was created for a missing source";
}

// The log and the map never go over what the run reads or writes, into a device or a folder, or
// through a link; and they are refused before any disk or image is opened or emptied.
TEST_F(CliRefusal, LogAndMapPathsThatWouldWriteOverSomethingElse) {
    const std::string source = disk("src", diskContent(100 * 512, 3));
    const std::string target = disk("dst", std::string(100 * 512, '\xEE'));
    const std::string older = disk("old.img", kRawHeader + std::string(512, 'o'));
    const std::string image = disk("good.img", kRawHeader + std::string(512, 'x'));
    const std::string elsewhere = disk("elsewhere", "someone's file");
    // Writing the log through this link would change "elsewhere", which expectUntouched would
    // catch.
    std::filesystem::create_symlink(elsewhere, dir.file("link"));
    std::filesystem::create_directory(dir.file("adir"));
    const std::string fresh = dir.file("new.img");
    // Some paths collide only once resolved, e.g. adir/../dst is the destination, and older +
    // ".map" is the image's map.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    } cases[] = {
        {{"clone", source, target, "--map", source}, {"the map", "is the source"}},
        {{"clone", source, target, "--map", target}, {"the map", "is the destination"}},
        {{"clone", source, target, "--log", target}, {"the log", "is the destination"}},
        {{"image", source, fresh, "--map", fresh}, {"the map", "is the destination"}},
        {{"image", source, older, "--log", dir.file("adir")}, {"the log", "is a folder"}},
        {{"image", source, older, "--log", older + ".map"}, {"the log", "the image's map"}},
        {{"restore", image, target, "--map", image}, {"the map", "is the source"}},
        {{"clone", source, target, "--log", dir.file("same"), "--map", dir.file("same")}, {"one file"}},
        {{"clone", source, target, "--log", dir.file("link")}, {"symbolic link"}},
        {{"clone", source, target, "--map", "/dev/null"}, {"is a device"}},
        {{"clone", source, target, "--map", dir.file("adir/../dst")}, {"is the destination"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProcessResult result = runCli(c.arguments, dir.path());
        expectRefused(result, c.mentions);
        // Each of these refusals also tells the user that nothing was written.
        EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
    }
    expectUntouched();
    // The log path was neither followed nor replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "an image was begun before the refusal";
    // The file given as both log and map was not created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("same")));
}

// A FIFO or a character device is no disk and no image: refused at once, never waited on in
// open(2). `timeout` ends a run that hangs, so that a hang fails the case instead of the suite.
TEST_F(CliRefusal, FifosAndCharacterDevicesAreRefusedWithoutWaiting) {
    const std::string target = disk("dst", std::string(100 * 512, '\xEE'));
    const std::string fifo = dir.file("fifo.img");
    // Opening a FIFO for reading blocks until a writer opens it, and none ever does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    } cases[] = {
        {{"restore", fifo, target, "--yes"}, {"image", fifo, "not a disk or a file"}},
        {{"clone", fifo, target, "--yes"}, {"source", fifo, "not a disk or a file"}},
        {{"image", fifo, dir.file("new.img")}, {"source", fifo, "not a disk or a file"}},
        {{"hash", fifo}, {fifo, "not a disk or a file"}},
        {{"restore", "/dev/null", target, "--yes"}, {"image", "/dev/null", "not a disk or a file"}},
        {{"hash", "/dev/null"}, {"/dev/null", "not a disk or a file"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Runs "timeout 10 <cli> ..." instead: a hanging CLI is ended and timeout exits 124, not
        // 64, so only that case fails. Cases are taken by non-const reference so they can be
        // edited.
        c.arguments.insert(c.arguments.begin(), {"10", VESK_CLI_PATH});
        // "timeout" has no '/', so it is looked up on PATH.
        expectRefused(runProgram("timeout", c.arguments, dir.path()), c.mentions);
    }
    expectUntouched();
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.img")));
}

TEST_F(CliRefusal, CloneDestinationOneSectorShort) {
    // File names carry the size, so both rounds' disks stay distinct entries in kept.
    for (std::uint64_t sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        const std::string size = std::to_string(sectorSize);
        const std::string source = disk("src" + size, diskContent(100 * sectorSize, 2));
        const std::string sectorShort = disk("short" + size, std::string(99 * sectorSize, '\xEE'));
        // For 512-byte sectors the source is 51200 bytes, the short target 50688 and the
        // byte-short one 51199; the message must give the target's size and the 51200 needed.
        const std::string byteShort = disk("byteshort" + size, std::string(100 * sectorSize - 1, '\xEE'));
        for (const std::string& target : {sectorShort, byteShort}) {
            expectRefused(runCli({"clone", source, target, "--sector-size", size}, dir.path()),
                          {"no space", std::to_string(std::filesystem::file_size(target)) + " bytes",
                           std::to_string(100 * sectorSize)});
        }
        expectUntouched();

        // Exactly as many sectors is enough.
        writeFileBytes(dir.file("exact"), std::string(100 * sectorSize, '\xEE'));
        ProcessResult accepted = runCli({"clone", source, dir.file("exact"), "--sector-size", size}, dir.path());
        EXPECT_EQ(accepted.exitStatus, 0) << accepted.err;
        EXPECT_EQ(readFileBytes(dir.file("exact")), readFileBytes(source));
    }
}

// A raw image needs room for its bytes less the header; a compressed one for the data its
// records hold, however large the file.
TEST_F(CliRefusal, RestoreNeedsRoomForTheDataTheImageHolds) {
    // Random data, so that the compressed image is larger than the data it holds.
    const std::string data = diskContent(200 * 512, 4, true);
    // 102400 bytes of random data, since incompressible is true.
    writeFileBytes(dir.file("src"), data);
    ASSERT_EQ(runCli({"image", dir.file("src"), dir.file("packed.img"), "--compress"}, dir.path()).exitStatus, 0);
    writeFileBytes(dir.file("raw.img"), kRawHeader + data);
    // The compressed image must be larger than the raw one (data plus its 4-byte header), so its
    // file size and the data it holds give different numbers.
    ASSERT_GT(std::filesystem::file_size(dir.file("packed.img")), data.size() + 4);

    for (const char* name : {"raw.img", "packed.img"}) {
        SCOPED_TRACE(name);
        const std::string image = dir.file(name);
        // 102399 bytes, one less than the 102400 the image holds.
        const std::string oneShort = disk(std::string(name) + ".small", std::string(data.size() - 1, '\xEE'));
        expectRefused(runCli({"restore", image, oneShort}, dir.path()),
                      {"no space", std::to_string(data.size()), std::to_string(data.size() - 1)});
        expectUntouched();

        // Exactly the data's size, rewritten for each image so the second restore also starts from
        // 0xEE.
        writeFileBytes(dir.file("fits"), std::string(data.size(), '\xEE'));
        ProcessResult accepted = runCli({"restore", image, dir.file("fits")}, dir.path());
        EXPECT_EQ(accepted.exitStatus, 0) << accepted.err;
        // EXPECT_TRUE on == prints only the message on failure, not both 102400-byte strings.
        EXPECT_TRUE(readFileBytes(dir.file("fits")) == data) << "the restore does not give the disk back";
    }
}

// A raw image whose last sector is partial is restored padded with zeros, or refused before
// anything is written when the padded sector does not fit.
TEST_F(CliRefusal, RawImageWithAPartialLastSector) {
    // 3584 bytes, less than one 4096-byte sector.
    const std::string data = diskContent(7 * 512, 10);
    writeFileBytes(dir.file("seven.img"), kRawHeader + data);
    const std::string small = disk("small", std::string(7 * 512, '\xEE'));
    // The padded 4096-byte sector does not fit on a 3584-byte disk, so the message names both
    // numbers.
    expectRefused(runCli({"restore", dir.file("seven.img"), small, "--sector-size", "4096"}, dir.path()),
                  {"no space", "4096", "3584"});
    expectUntouched();

    writeFileBytes(dir.file("large"), std::string(8192, '\xEE'));
    ProcessResult accepted = runCli({"restore", dir.file("seven.img"), dir.file("large"), "--sector-size", "4096"}, dir.path());
    EXPECT_EQ(accepted.exitStatus, 0) << accepted.err;
    // The 3584 data bytes, 512 zeros completing the first sector, then the second sector left at
    // 0xEE.
    EXPECT_TRUE(readFileBytes(dir.file("large")) == data + std::string(512, '\0') + std::string(4096, '\xEE'));
}

// A file standing in for a disk that ends inside a sector is copied with that sector padded with
// zeros, and verified and hashed as written; a destination without room for the padded sector is
// refused before anything is written.
TEST_F(CliRefusal, FileSourceWithAPartialLastSector) {
    // 1953 whole sectors are 999936 bytes, leaving 86, so the copy needs 1954 sectors, 1000448
    // bytes.
    const std::string data = diskContent(1'000'022, 11);
    const std::string source = disk("src", data);
    const std::string small = disk("small", std::string(1'000'022, '\xEE'));
    expectRefused(runCli({"clone", source, small}, dir.path()), {"no space", "1000022", "1000448"});
    expectUntouched();

    // Adds the 426 zero bytes that complete sector 1954.
    const std::string padded = data + std::string(1954 * 512 - data.size(), '\0');
    writeFileBytes(dir.file("padded"), padded);
    // hashlib gives a digest computed outside the CLI: 64 hex digits followed by a newline.
    ProcessResult python = runProgram(
        "python3", {"-c", "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                    dir.file("padded")},
        dir.path());
    ASSERT_EQ(python.exitStatus, 0) << "python3 is needed as the independent hash";
    writeFileBytes(dir.file("large"), std::string(1954 * 512, '\xEE'));
    ProcessResult copied = runCli({"clone", source, dir.file("large"), "--verify", "--hash"}, dir.path());
    EXPECT_EQ(copied.exitStatus, 0) << copied.err;
    EXPECT_TRUE(readFileBytes(dir.file("large")) == padded) << "the copy is not the file padded to a whole sector";
    // substr(0, 64) drops python's newline.
    EXPECT_NE(copied.err.find("SHA-256 of the data copied: " + python.out.substr(0, 64)), std::string::npos) << copied.err;
    EXPECT_NE(copied.err.find("compared 1000448 bytes"), std::string::npos) << copied.err;
    EXPECT_NE(copied.out.find("1954"), std::string::npos) << "the completion row stands after the padded sector";
    ProcessResult hashed = runCli({"hash", source}, dir.path());
    // Hashing the unpadded 1000022-byte file must give the digest of its padded copy.
    EXPECT_EQ(hashed.out.substr(0, 64), python.out.substr(0, 64)) << "the file's hash is the hash of its copy";
}

TEST_F(CliRefusal, NotAnImage) {
    const std::string target = disk("dst", std::string(8192, '\xEE'));
    // With a 1024-byte body these files are long enough, so only their headers are wrong.
    const std::string body(1024, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const char* mentions;
    } cases[] = {
        {"empty", "", "too short"},
        {"three-bytes", kCompressedHeader.substr(0, 3), "too short"},
        {"next-word", std::string("\xF4\x2B\x00\x00", 4) + body, "image header"},
        {"big-endian", std::string("\x00\x00\x2B\xF3", 4) + body, "image header"},
        {"zip-file", std::string("PK\x03\x04", 4) + body, "image header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is the file name, and the image path must appear in the message.
        const std::string image = disk(c.name, c.bytes);
        expectRefused(runCli({"restore", image, target}, dir.path()), {"not an image", image, c.mentions});
    }
    expectUntouched();
}

TEST_F(CliRefusal, SameFileOnBothSides) {
    const std::string source = disk("src", diskContent(100 * 512, 6));
    const std::string image = disk("disk.img", kRawHeader + diskContent(100 * 512, 7));
    // A second name for the same inode, so the paths differ but the file is one.
    ASSERT_EQ(::link(source.c_str(), dir.file("hardlink").c_str()), 0);
    std::filesystem::create_directory(dir.file("sub"));
    // Resolves to src through sub/.., so the paths match only once resolved.
    const std::string respelled = dir.file("sub/../src");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"clone", source, source},
             {"clone", source, dir.file("hardlink")},
             {"clone", respelled, source},
             {"image", source, respelled},
             {"restore", image, image}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        expectRefused(runCli(arguments, dir.path()), {"same"});
    }
    expectUntouched();
}

TEST_F(CliRefusal, TrackBeyondTheLargestUnit) {
    // 256 KiB source and destination.
    const std::string source = disk("src", diskContent(256 * 1024, 8));
    const std::string target = disk("dst", std::string(256 * 1024, '\xEE'));
    // A track of 65 sectors of 65536 bytes is 4259840 bytes; both refusals name the source and say
    // "larger than".
    expectRefused(runCli({"clone", source, target, "--sector-size", "65536", "--sectors-per-track", "65"}, dir.path()),
                  {"source", "larger than"});
    // A single 131072-byte sector is refused the same way, with no track option given.
    expectRefused(runCli({"clone", source, target, "--sector-size", "131072"}, dir.path()), {"source", "larger than"});
    expectUntouched();
}

TEST_F(CliRefusal, BadUsageShowsTheUsage) {
    const std::string source = disk("src", diskContent(100 * 512, 1));
    const std::string target = disk("dst", std::string(100 * 512, '\xEE'));
    // No command, a missing destination, an unknown option, --retries 11, and --compress given to
    // restore.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {},
             {"clone", source},
             {"clone", source, target, "--bogus"},
             {"clone", source, target, "--retries", "11"},
             {"restore", source, target, "--compress"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ProcessResult result = runCli(arguments, dir.path());
        // These refusals add the usage, so only the prefix and "Usage:" are checked, not a single
        // line.
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("vesk-cli: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("Usage:"), std::string::npos) << result.err;
    }
    expectUntouched();

    // --help is not an error: usage on stdout, status 0, nothing on stderr.
    ProcessResult help = runCli({"--help"}, dir.path());
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("Usage:", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    ProcessResult version = runCli({"--version"}, dir.path());
    EXPECT_EQ(version.exitStatus, 0);
    // VESK_EXPECTED_VERSION is joined to the literal at compile time, so the output must begin
    // with exactly "vesk-cli <version>" and a newline.
    EXPECT_EQ(version.out.rfind("vesk-cli " VESK_EXPECTED_VERSION "\n", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

}  // namespace
}  // namespace vesk::test
