// vesk-cli check: a whole image exits 0 and gives the disk's SHA-256; a damaged one exits 1 and
// names its first damaged record; something that is no image exits 64; nothing is ever written.

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

// Reads the four bytes at `at` as a little-endian number: the loop starts at the highest byte and
// shifts each earlier one in below it, so the bytes 10 00 00 00 give 16. The caller keeps at + 4
// inside the string.
std::uint32_t le32(const std::string& bytes, std::uint64_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Hashes with Python's hashlib, so the expected hash does not come from the code under test;
// hexdigest gives 64 hex characters, and substr drops the newline that print adds.
std::string independentSha256(const std::string& path, const std::string& folder) {
    ProcessResult python = runProgram(
        "python3", {"-c", "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())", path},
        folder);
    EXPECT_EQ(python.exitStatus, 0) << "python3 is needed as the independent hash";
    return python.out.substr(0, 64);
}

// Each test gets its own 3 MiB disk, imaged once compressed and once raw, in a fresh folder; dir
// is declared first so it exists before the path members call dir.file.
struct Fixture {
    TempDir dir;
    std::string disk = dir.file("disk.bin");
    std::string compressed = dir.file("disk.vimg");
    std::string raw = dir.file("disk.img");
    std::string diskHash;
    std::vector<std::uint64_t> records;  // positions of the compressed image's length fields

    Fixture() {
        writeFileBytes(disk, diskContent(3 << 20, 41));
        diskHash = independentSha256(disk, dir.path());
        for (const auto& [image, extra] : {std::pair{compressed, "--compress"}, std::pair{raw, ""}}) {
            std::vector<std::string> args{"image", disk, image};
            if (*extra != '\0') args.push_back(extra);
            ProcessResult made = runCli(args, dir.path());
            if (made.exitStatus != 0) throw std::runtime_error("cannot image: " + made.err);
        }
        const std::string bytes = readFileBytes(compressed);
        // Walks the compressed file, starting after its first four bytes, as a chain of records,
        // each a 4-byte length followed by that many bytes: a record at 4 with length 100 puts the
        // next at 108. The walk stops once fewer than four bytes remain.
        for (std::uint64_t at = 4; at + 4 <= bytes.size(); at += 4 + le32(bytes, at)) records.push_back(at);
    }
};

TEST(CliCheck, WholeImagesExitZeroWithTheDisksHash) {
    Fixture f;
    for (const std::string& image : {f.compressed, f.raw}) {
        SCOPED_TRACE(image);
        const std::string before = readFileBytes(image);
        ProcessResult result = runCli({"check", image, "--hash"}, f.dir.path());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // The hash line is the disk's SHA-256, two spaces, the image path and a newline; 3145728
        // below is 3 << 20, the disk's size.
        EXPECT_EQ(result.out, f.diskHash + "  " + image + "\n");
        EXPECT_NE(result.err.find("is whole: 3145728 bytes of data"), std::string::npos) << result.err;
        EXPECT_TRUE(readFileBytes(image) == before) << "check wrote to the image";
    }
}

TEST(CliCheck, DamageExitsOneNamingTheFirstDamagedRecord) {
    Fixture f;
    const std::string good = readFileBytes(f.compressed);
    const std::size_t last = f.records.size() - 1;
    struct Case {
        const char* what;
        std::function<std::string()> damaged;
        std::string mentions;
    };
    auto flippedIn = [&](std::size_t k) {
        std::string bytes = good;
        // Skips the record's 4-byte length field and lands halfway through its data; inverting
        // every bit changes the byte whatever it held.
        const std::uint64_t at = f.records[k] + 4 + le32(good, f.records[k]) / 2;
        bytes[at] = static_cast<char>(~bytes[at]);
        return bytes;
    };
    const Case cases[] = {
        {"a flipped byte in the first record", [&] { return flippedIn(0); }, "record 0 (at byte 4 of the file"},
        {"a flipped byte in the third record", [&] { return flippedIn(2); },
         "record 2 (at byte " + std::to_string(f.records[2]) + " of the file"},
        {"a flipped byte in the last record", [&] { return flippedIn(last); }, "record " + std::to_string(last) + " "},
        {"cut after a record", [&] { return good.substr(0, f.records[last]); }, "ends after"},
        {"cut inside a record", [&] { return good.substr(0, good.size() - 10); }, "runs past the end of the file"},
    };
    // Each case starts again from the saved good bytes, so damage never adds up from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(f.compressed, c.damaged());
        ProcessResult result = runCli({"check", f.compressed, "--hash"}, f.dir.path());
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_NE(result.err.find("is damaged"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "no hash for a damaged image";
    }
}

TEST(CliCheck, AMapMarkingUnreadSectorsExitsOne) {
    Fixture f;
    // The map is read beside the raw image, under its name plus .map. Its ranges 0x0+0x200,
    // 0x200+0x400 and 0x600+0x2FFA00 end at 0x300000, the 3 MiB disk; the one marked - is 1024
    // bytes from byte 512, the span the message must name.
    writeFileBytes(f.raw + ".map", "0x0 +\n0x0 0x200 +\n0x200 0x400 -\n0x600 0x2FFA00 +\n");
    ProcessResult result = runCli({"check", f.raw}, f.dir.path());
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("marks 1024 bytes, from byte 512 on"), std::string::npos) << result.err;
}

TEST(CliCheck, WhatIsNoImageExits64) {
    Fixture f;
    struct Case {
        std::string path;
        std::string mentions;
    } cases[] = {
        {f.disk, "is not an image of this program"},
        {f.dir.file("missing.img"), "cannot open"},
        {f.dir.path(), "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProcessResult result = runCli({"check", c.path}, f.dir.path());
        EXPECT_EQ(result.exitStatus, 64) << result.err;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace vesk::test
