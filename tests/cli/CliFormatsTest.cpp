// vesk-cli with the images people already have and the outputs scripts read: plain images, plain
// images packed by the system's own compressors, convert between the kinds, and --json. Regular
// files stand in for disks; a destination must come out byte for byte, or the run must fail
// with nothing written past the disk's end.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

// 2 MiB, 2097152 bytes: the size of the data every case packs, restores or converts.
constexpr std::uint64_t kDiskBytes = 2u << 20;

class CliFormats : public testing::Test {
protected:
    void SetUp() override {
        data_ = diskContent(kDiskBytes, 11);
        writeFileBytes(dir_.file("data.bin"), data_);
    }
    // Runs the command through sh in the test folder ($0 is the folder), with stdout sent to a
    // file of that name there, and returns the file's path; a failing command fails the test but
    // still returns the path.
    std::string make(const std::string& name, const std::string& command) {
        ProcessResult made = runProgram("sh", {"-c", "cd \"$0\" && " + command + " > " + name, dir_.path()}, dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << command << ": " << made.err;
        return dir_.file(name);
    }
    // A disk file of `bytes` filled with 0xEE, so that what a run wrote shows.
    std::string disk(const std::string& name, std::uint64_t bytes) {
        writeFileBytes(dir_.file(name), std::string(bytes, '\xEE'));
        return dir_.file(name);
    }
    // vesk-cli run in the test's folder, so that plain names are files there.
    ProcessResult cli(std::vector<std::string> arguments) {
        // sh gets the folder as $0 and vesk-cli with its arguments as $@; exec replaces the shell,
        // so the exit status and output are vesk-cli's own, and relative names resolve in the
        // folder.
        arguments.insert(arguments.begin(), {"-c", "cd \"$0\" && exec \"$@\"", dir_.path(), VESK_CLI_PATH});
        return runProgram("sh", arguments, dir_.path());
    }

    TempDir dir_;
    std::string data_;
};

TEST_F(CliFormats, RestoresPlainAndPackedImagesByteForByte) {
    // In the two-member case, head takes the first 1,000,000 bytes and tail -c +1000001 starts at
    // the byte after them, so the two gzip streams together hold all the data. xz with 200000-byte
    // blocks splits 2097152 bytes into ten full blocks and one of 97152. zstd reading from a pipe
    // writes a frame without the content size.
    struct Case {
        const char* name;
        const char* command;
        bool needsPlain;  // a bare plain image is taken as one only when asked
    } cases[] = {
        {"plain", "cat data.bin", true},
        {"gzip", "gzip -c data.bin", false},
        {"gzip, two members", "(head -c 1000000 data.bin | gzip -c; tail -c +1000001 data.bin | gzip -c)", false},
        {"xz -T2, several blocks", "xz -T2 --block-size=200000 -c data.bin", false},
        {"zstd", "zstd -q -c data.bin", false},
        {"zstd without its size", "cat data.bin | zstd -q -c", false},
        {"bzip2", "bzip2 -c data.bin", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = make("image" + std::to_string(n), c.command);
        // n goes up only after the disk's name is made, so the image and the disk of one case
        // share a number and no case reuses another's files.
        const std::string target = disk("disk" + std::to_string(n++), kDiskBytes + 4096);
        std::vector<std::string> arguments{"restore", image, target};
        // A bare plain image must first be refused with exit 64 and a hint to --plain, and is then
        // restored with that option.
        if (c.needsPlain) {
            ProcessResult refused = cli(arguments);
            EXPECT_EQ(refused.exitStatus, 64);
            EXPECT_NE(refused.err.find("--plain"), std::string::npos) << refused.err;
            arguments.push_back("--plain");
        }
        arguments.push_back("--verify");
        ProcessResult restored = cli(arguments);
        EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
        const std::string written = readFileBytes(target);
        EXPECT_TRUE(written.substr(0, kDiskBytes) == data_);
        // The rest of the disk keeps what it held.
        EXPECT_EQ(written.substr(kDiskBytes), std::string(4096, '\xEE'));
    }
}

// Every case restores with --plain onto a disk full of 0xEE bytes. Sizes known beforehand (the
// plain file's length, the xz index, the zstd frame) allow a refusal with 64 before anything is
// written; gzip and bzip2 show too much data or a cut only while unpacking, so they end with 2.
TEST_F(CliFormats, DataLargerThanTheDiskOrCutShortFailWithNothingPastTheEnd) {
    // In the lying-size case, the last byte of a gzip stream is the top byte of its little-endian
    // length trailer; for 0x00200000 bytes, XOR 0x40 makes it 0x40200000, so the data unpack but
    // the length check fails.
    struct Case {
        const char* name;
        const char* command;
        std::uint64_t diskBytes;
        int exitStatus;  // 64: refused before anything is written; 2: failed as it went
        const char* says;  // on stdout (a run) or stderr (a refusal)
    } cases[] = {
        {"plain, too large", "cat data.bin", kDiskBytes - 512, 64, "no space"},
        {"xz, too large (its index says so)", "xz -c data.bin", kDiskBytes - 512, 64, "no space"},
        {"zstd, too large (its frame says so)", "zstd -q -c data.bin", kDiskBytes - 512, 64, "no space"},
        {"gzip, too large (found as it unpacks)", "gzip -c data.bin", kDiskBytes - 512, 2, "more data than the destination"},
        {"bzip2, too large (found as it unpacks)", "bzip2 -c data.bin", kDiskBytes - 512, 2, "more data than the destination"},
        {"gzip cut short", "gzip -c data.bin | head -c 200000", kDiskBytes, 2, "cut short"},
        {"xz cut short", "xz -c data.bin | head -c 200000", kDiskBytes, 2, "cut short"},
        {"zstd cut short", "zstd -q -c data.bin | head -c 200000", kDiskBytes, 2, "cut short"},
        {"bzip2 cut short", "bzip2 -c data.bin | head -c 200000", kDiskBytes, 2, "cut short"},
        {"gzip whose size field lies",
         "gzip -c data.bin | python3 -c \"import sys; b=bytearray(sys.stdin.buffer.read()); "
         "b[-1]^=0x40; sys.stdout.buffer.write(b)\"",
         kDiskBytes, 2, "length check"},
        {"gzip of nothing", "gzip -c < /dev/null", kDiskBytes, 2, "holds no data"},
        {"zstd of nothing (its frame says so)", "zstd -q -c < /dev/null", kDiskBytes, 64, "holds no data"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = make("image" + std::to_string(n), c.command);
        const std::string target = disk("disk" + std::to_string(n++), c.diskBytes);
        ProcessResult run = cli({"restore", image, target, "--plain"});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
        EXPECT_EQ(run.out.find("The image was restored."), std::string::npos);
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        // A regular file standing in for a disk grows when written past its end, so an unchanged
        // size shows nothing went past it; only refusals must also leave every byte 0xEE.
        EXPECT_EQ(std::filesystem::file_size(target), c.diskBytes) << "the disk grew";
        if (c.exitStatus == 64) {
            EXPECT_EQ(readFileBytes(target), std::string(c.diskBytes, '\xEE'));
        }
    }
}

TEST_F(CliFormats, ImagePlainWritesTheDisksBytesExactly) {
    // --plain writes the disk's bytes with nothing added, so the image must equal data.bin.
    ProcessResult run = cli({"image", dir_.file("data.bin"), dir_.file("plain.img"), "--plain"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(readFileBytes(dir_.file("plain.img")) == data_);
}

TEST_F(CliFormats, ConvertRoundTripsAreByteExact) {
    // Files made by xz with 300000-byte blocks and by gzip start two of the chains below, next to
    // the chains that start from data.bin.
    make("data.img.xz", "xz -T2 --block-size=300000 -c data.bin");
    make("data.img.gz", "gzip -c data.bin");
    // Each step converts the previous step's file; the last plain one must be the data again.
    struct Step {
        const char* in;
        const char* out;
        const char* kind;  // "", "--compress" or "--plain"
    } steps[] = {
        {"data.bin", "a.img", "--compress"}, {"a.img", "b.img", ""},        {"b.img", "c.img", "--plain"},
        {"data.bin", "d.img", ""},           {"d.img", "e.img", "--compress"}, {"e.img", "f.img", "--plain"},
        {"data.img.xz", "g.img", "--compress"}, {"g.img", "h.img", "--plain"},
        {"data.img.gz", "i.img", ""},        {"i.img", "j.img", "--plain"},
        {"data.img.xz", "k.img", "--plain"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.in) + " -> " + step.out + " " + step.kind);
        std::vector<std::string> arguments{"convert", dir_.file(step.in), dir_.file(step.out)};
        // An empty kind adds no option, so the kind of OUT is left to convert.
        if (*step.kind) arguments.push_back(step.kind);
        ProcessResult run = cli(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    }
    for (const char* plain : {"c.img", "f.img", "h.img", "j.img", "k.img"})
        EXPECT_TRUE(readFileBytes(dir_.file(plain)) == data_) << plain;
    // The hash of every kind is the one of the data.
    ProcessResult a = cli({"hash", dir_.file("a.img")}), bin = cli({"hash", dir_.file("data.bin")});
    // a.img is the compressed convert of data.bin; hashing it must give the raw data's hash,
    // compared on its 64 hex characters.
    EXPECT_EQ(a.out.substr(0, 64), bin.out.substr(0, 64));
}

TEST_F(CliFormats, ConvertCarriesTheMapOverAndRefusesClearly) {
    ASSERT_EQ(cli({"convert", dir_.file("data.bin"), dir_.file("ours.img"), "--compress"}).exitStatus, 0);
    // The ranges 0x0+0x1000, 0x1000+0x200 (marked -) and 0x1200+0x1FEE00 end at 0x200000, the 2
    // MiB of data. The map beside IN under IN's name plus .map must come out beside OUT unchanged.
    const std::string map = "# Mapfile\n0x00000000     +               1\n0x00000000  0x00001000  +\n"
                            "0x00001000  0x00000200  -\n0x00001200  0x001FEE00  +\n";
    writeFileBytes(dir_.file("ours.img.map"), map);
    ProcessResult plain = cli({"convert", dir_.file("ours.img"), dir_.file("plain.img"), "--plain"});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(readFileBytes(dir_.file("plain.img.map")), map);

    // cut.img.xz keeps only its first 100000 bytes, so its end is lost; changed.img.xz has its
    // middle byte XORed with 0x55.
    make("cut.img.xz", "xz -c data.bin | head -c 100000");
    make("changed.img.xz", "xz -c data.bin | python3 -c \"import sys; b=bytearray(sys.stdin.buffer.read()); "
                           "b[len(b)//2]^=0x55; sys.stdout.buffer.write(b)\"");
    // Bare names resolve in the test folder because cli changes into it. plain.img already exists
    // from the convert above, ./ours.img is the same file as ours.img, and ours.img is already
    // compressed, so --compress asks for the kind it has.
    struct Refusal {
        const char* name;
        std::vector<std::string> arguments;
        int exitStatus;
        const char* says;
    } refusals[] = {
        {"OUT exists", {"convert", "ours.img", "plain.img"}, 64, "exists"},
        {"the same file", {"convert", "ours.img", "./ours.img"}, 64, "into itself"},
        {"already that kind", {"convert", "ours.img", "new.img", "--compress"}, 64, "already"},
        {"IN missing", {"convert", "none.img", "new.img"}, 64, "cannot convert"},
        {"a cut stream", {"convert", "cut.img.xz", "new.img"}, 64, "cut short"},
        // Its index is whole, so the damage is found only as it is unpacked: no OUT stays.
        {"a damaged stream", {"convert", "changed.img.xz", "new.img"}, 2, "damaged"},
        {"both kinds at once", {"convert", "ours.img", "new.img", "--plain", "--compress"}, 64, "exclude"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        ProcessResult run = cli(r.arguments);
        EXPECT_EQ(run.exitStatus, r.exitStatus) << run.err;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("new.img")));
    }
    // The OUT-exists refusal was aimed at plain.img, which must still hold exactly the data.
    EXPECT_EQ(readFileBytes(dir_.file("plain.img")), data_) << "a refused convert changed an existing file";
}

// A - given as either path is refused with 64, and no file named - may appear in the folder.
TEST_F(CliFormats, DashIsRefusedNotTakenAsAFileName) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"image", "data.bin", "-"}, {"restore", "-", "data.bin"}, {"convert", "data.bin", "-"}}) {
        ProcessResult run = cli(arguments);
        EXPECT_EQ(run.exitStatus, 64) << testing::PrintToString(arguments);
        EXPECT_NE(run.err.find("standard input or output"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("-")));
}

// What a script reads: every stdout line is one JSON object, parsed by Python's json module.
TEST_F(CliFormats, JsonLinesFollowARunFromStartToEnd) {
    // The image is given by a bare name, so the start object's source must be that name, while its
    // destination is the full path given.
    make("data.img.zst", "zstd -q -c data.bin");
    const std::string target = disk("disk", kDiskBytes);
    ProcessResult run = cli({"restore", "data.img.zst", target, "--json", "--hash"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    writeFileBytes(dir_.file("lines.jsonl"), run.out);
    // The hash is in the end object only when the run made one.
    ProcessResult unhashed = cli({"restore", "data.img.zst", target, "--json"});
    EXPECT_EQ(unhashed.exitStatus, 0) << unhashed.err;
    EXPECT_NE(unhashed.out.find("\"event\":\"end\""), std::string::npos) << unhashed.out;
    EXPECT_EQ(unhashed.out.find("sha256"), std::string::npos) << unhashed.out;
    // The check asserts the order and fields of the events and prints the end object's sha256,
    // which must match vesk-cli's own hash of the restored disk.
    const std::string check = R"(
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
kinds = [e["event"] for e in events]
assert kinds[0] == "start" and kinds[-1] == "end", kinds
start, end = events[0], events[-1]
assert start["source"] == "data.img.zst" and start["destination"] == sys.argv[2], start
assert end["outcome"] == "completed" and end["exit_status"] == 0 and len(end["sha256"]) == 64, end
assert all(e["event"] in ("start", "progress", "row", "message", "end") for e in events), kinds
for e in events:
    if e["event"] == "progress":
        assert 0 <= e["bytes_done"] <= e["bytes_total"], e
rows = [e["text"] for e in events if e["event"] == "row"]
assert rows[0] == "Started" and rows[-1] == "Completed", rows
print(end["sha256"])
)";
    ProcessResult python = runProgram("python3", {"-c", check, dir_.file("lines.jsonl"), target}, dir_.path());
    EXPECT_EQ(python.exitStatus, 0) << python.err << run.out;
    ProcessResult hash = cli({"hash", target});
    EXPECT_EQ(python.out.substr(0, 64), hash.out.substr(0, 64));

    // A refused run ends with an end object too, and no hash.
    ProcessResult refused = cli({"restore", "data.bin", target, "--json"});
    EXPECT_EQ(refused.exitStatus, 64);
    writeFileBytes(dir_.file("refused.jsonl"), refused.out);
    ProcessResult parsed = runProgram(
        "python3",
        {"-c",
         "import json,sys; e=[json.loads(l) for l in open(sys.argv[1])]; "
         "assert len(e)==1 and e[0]=={'event':'end','outcome':'refused','exit_status':64}, e",
         dir_.file("refused.jsonl")},
        dir_.path());
    EXPECT_EQ(parsed.exitStatus, 0) << parsed.err << refused.out;
}

}  // namespace
}  // namespace vesk::test
