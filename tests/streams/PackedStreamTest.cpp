// The decoders of packed plain images against files the system's own compressors make from known
// data: every packing and its concatenations must give the data back byte for byte, the recorded
// size must be the true one (or none where the container cannot vouch for it), and damaged or cut
// streams must fail, never end early as if whole.

#include <gtest/gtest.h>

#include <optional>
#include <span>

#include "platform/ImageFile.h"
#include "streams/RecordedSize.h"
#include "streams/StreamDecoder.h"
#include "streams/UnpackedStream.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using streams::Packing;
using Status = streams::StreamDecoder::Step::Status;

constexpr std::uint64_t kDataBytes = 3u << 20;

// Makes `name` in `dir` with a shell command that reads data.bin.
std::string made(const TempDir& dir, const std::string& name, const std::string& command) {
    ProcessResult made = runProgram("sh", {"-c", "cd \"$0\" && " + command + " > " + name, dir.path()}, dir.path());
    EXPECT_EQ(made.exitStatus, 0) << command << ": " << made.err;
    return dir.file(name);
}

struct Unpacked {
    std::string data;
    Status status = Status::Data;
    std::string problem;
};

// The whole stream, read in pieces of an odd size so that reads end anywhere in a block.
Unpacked unpackAll(const std::string& path, Packing packing) {
    Unpacked result;
    auto file = platform::openImageFile(path);
    EXPECT_TRUE(file) << path;
    if (!file) return result;
    std::uint64_t fileBytes = 0;
    EXPECT_TRUE(file->size(fileBytes).ok());
    auto decoder = streams::openDecoder(packing, *file, fileBytes, 2);
    EXPECT_TRUE(decoder);
    if (!decoder) return result;
    std::string piece(100'003, '\0');
    while (true) {
        auto step = decoder->read({reinterpret_cast<std::byte*>(piece.data()), piece.size()});
        result.data.append(piece.data(), step.bytes);
        if (step.status != Status::Data) {
            result.status = step.status;
            result.problem = step.problem;
            return result;
        }
        EXPECT_EQ(step.bytes, piece.size()) << "a read short of its buffer before the end";
    }
}

std::optional<std::uint64_t> recorded(const std::string& path, Packing packing) {
    auto file = platform::openImageFile(path);
    std::uint64_t fileBytes = 0;
    if (!file || !file->size(fileBytes)) return std::nullopt;
    return streams::recordedSize(packing, *file, fileBytes);
}

Packing packingOfFile(const std::string& path) {
    const std::string head = readFileBytes(path).substr(0, streams::kPackingMagicBytes);
    return streams::packingOf({reinterpret_cast<const std::byte*>(head.data()), head.size()});
}

class PackedStreams : public testing::Test {
protected:
    void SetUp() override {
        data_ = diskContent(kDataBytes, 7);
        writeFileBytes(dir_.file("data.bin"), data_);
    }
    TempDir dir_;
    std::string data_;
};

TEST_F(PackedStreams, EveryPackingGivesTheDataBackWithItsRecordedSize) {
    struct Case {
        const char* name;
        const char* command;  // makes the file from data.bin
        Packing packing;
        std::uint64_t dataCopies;      // the stream holds data.bin this many times over
        bool sizeRecorded;
    } cases[] = {
        {"gzip", "gzip -c data.bin", Packing::Gzip, 1, false},
        {"gzip, two members", "(gzip -c data.bin; gzip -1 -c data.bin)", Packing::Gzip, 2, false},
        {"xz -T2, blocks of 256 KiB", "xz -T2 --block-size=262144 -c data.bin", Packing::Xz, 1, true},
        {"xz, one block", "xz -T1 -c data.bin", Packing::Xz, 1, true},
        {"xz, two streams", "(xz -c data.bin; xz -T2 -c data.bin)", Packing::Xz, 2, true},
        {"zstd", "zstd -q -c data.bin", Packing::Zstd, 1, true},
        {"zstd, two frames", "(zstd -q -c data.bin; zstd -q -c data.bin)", Packing::Zstd, 2, true},
        // From a pipe zstd cannot know the size: its frame leaves it out.
        {"zstd without its size", "cat data.bin | zstd -q -c", Packing::Zstd, 1, false},
        {"bzip2", "bzip2 -c data.bin", Packing::Bzip2, 1, false},
        {"bzip2, two streams", "(bzip2 -c data.bin; bzip2 -c data.bin)", Packing::Bzip2, 2, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = made(dir_, "packed" + std::to_string(n++), c.command);
        std::string expected;
        for (std::uint64_t k = 0; k < c.dataCopies; ++k) expected += data_;
        EXPECT_EQ(packingOfFile(path), c.packing);
        const Unpacked unpacked = unpackAll(path, c.packing);
        EXPECT_EQ(unpacked.status, Status::End) << unpacked.problem;
        EXPECT_TRUE(unpacked.data == expected) << "unpacked " << unpacked.data.size() << " bytes of " << expected.size();
        const auto size = recorded(path, c.packing);
        if (c.sizeRecorded) EXPECT_EQ(size, std::optional<std::uint64_t>(expected.size()));
        else EXPECT_EQ(size, std::nullopt);
    }
}

TEST_F(PackedStreams, DamagedAndCutStreamsFail) {
    struct Case {
        const char* name;
        const char* command;
        Packing packing;
    } cases[] = {
        // The size field (the last 4 bytes) says one byte more than the member holds.
        {"gzip whose size field lies",
         "gzip -c data.bin | python3 -c \"import sys; b=bytearray(sys.stdin.buffer.read()); "
         "n=int.from_bytes(b[-4:],'little')+1; b[-4:]=n.to_bytes(4,'little'); sys.stdout.buffer.write(b)\"",
         Packing::Gzip},
        {"gzip cut short", "gzip -c data.bin | head -c 300000", Packing::Gzip},
        {"gzip followed by other bytes", "(gzip -c data.bin; printf 'not gzip at all')", Packing::Gzip},
        {"xz cut short", "xz -T2 --block-size=262144 -c data.bin | head -c 300000", Packing::Xz},
        {"xz without its last byte", "xz -c data.bin | head -c -1", Packing::Xz},
        {"zstd cut short", "zstd -q -c data.bin | head -c 300000", Packing::Zstd},
        {"zstd without its last byte", "zstd -q -c data.bin | head -c -1", Packing::Zstd},
        {"bzip2 cut short", "bzip2 -c data.bin | head -c 300000", Packing::Bzip2},
        // A byte in the middle of the packed data changed.
        {"xz with a changed byte",
         "xz -c data.bin | python3 -c \"import sys; b=bytearray(sys.stdin.buffer.read()); "
         "b[len(b)//2]^=0x55; sys.stdout.buffer.write(b)\"",
         Packing::Xz},
        {"bzip2 with a changed byte",
         "bzip2 -c data.bin | python3 -c \"import sys; b=bytearray(sys.stdin.buffer.read()); "
         "b[len(b)//2]^=0x55; sys.stdout.buffer.write(b)\"",
         Packing::Bzip2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = made(dir_, "damaged" + std::to_string(n++), c.command);
        const Unpacked unpacked = unpackAll(path, c.packing);
        EXPECT_EQ(unpacked.status, Status::Damaged) << "unpacked " << unpacked.data.size() << " bytes";
        EXPECT_FALSE(unpacked.problem.empty());
    }
}

TEST(Packing, IsToldByContentAlone) {
    struct Case {
        std::string head;
        Packing packing;
    } cases[] = {
        {std::string("\x1f\x8b\x08\x00", 4), Packing::Gzip},
        {std::string("\xfd" "7zXZ\x00", 6), Packing::Xz},
        {std::string("\x28\xb5\x2f\xfd\x24\x00", 6), Packing::Zstd},
        {"BZh91AY", Packing::Bzip2},
        {"BZh0", Packing::None},                          // no block size
        {std::string("\xF2\x2B\x00\x00", 4), Packing::None},  // our raw header
        {std::string("\xEB\x63\x90\x10\x8E\xD0", 6), Packing::None},  // a boot sector's first bytes
        {std::string("\x1f", 1), Packing::None},            // too short to tell
        {"", Packing::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(streams::packingOf({reinterpret_cast<const std::byte*>(c.head.data()), c.head.size()}), c.packing)
            << testing::PrintToString(c.head);
}

// The stream as a disk for a transfer: reads front to back only, and a stream that holds less
// or more than its size fails the read that finds it out.
TEST_F(PackedStreams, AsADiskReadsFrontToBackAndHoldsItsSizeExactly) {
    const std::string path = made(dir_, "data.zst", "zstd -q -c data.bin");
    auto disk = [&](std::uint64_t size) {
        auto file = platform::openImageFile(path);
        std::uint64_t fileBytes = 0;
        EXPECT_TRUE(file && file->size(fileBytes));
        auto decoder = streams::openDecoder(Packing::Zstd, *file, fileBytes, 1);
        return std::make_unique<streams::UnpackedStream>(std::move(file), std::move(decoder), size);
    };
    std::string piece(1u << 20, '\0');
    auto span = [&] { return std::span<std::byte>(reinterpret_cast<std::byte*>(piece.data()), piece.size()); };

    auto exact = disk(kDataBytes);
    for (std::uint64_t at = 0; at < kDataBytes; at += piece.size()) {
        ASSERT_TRUE(exact->readAt(at, span()).ok()) << at;
        EXPECT_TRUE(piece == data_.substr(at, piece.size())) << at;
    }

    auto skipping = disk(kDataBytes);
    EXPECT_EQ(skipping->readAt(piece.size(), span()).error, ESPIPE);

    // Smaller than the data: the last read finds more behind it.
    auto tooSmall = disk(2 * piece.size());
    EXPECT_TRUE(tooSmall->readAt(0, span()).ok());
    EXPECT_EQ(tooSmall->readAt(piece.size(), span()).error, EIO);
    EXPECT_FALSE(tooSmall->problem().empty());

    // Larger than the data: the read past its end fails.
    auto tooLarge = disk(kDataBytes + piece.size());
    platform::IoResult last = platform::IoResult::success();
    for (std::uint64_t at = 0; at <= kDataBytes && last; at += piece.size()) last = tooLarge->readAt(at, span());
    EXPECT_EQ(last.error, EIO);
}

}  // namespace
}  // namespace vesk::test
