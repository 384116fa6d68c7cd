// All-zero data take the cheap ways (a hole, the device's own zeroing, one shared record), and
// the risk is that what reads back is no longer exactly the data: a run of zeros zeroed where it
// does not lie, data skipped with the zeros beside them, a shared record that states the wrong
// place. Each test compares the bytes that land with the bytes given.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "engine/ContentHash.h"
#include "engine/ImageFormat.h"
#include "engine/RecordPacker.h"
#include "engine/RecordUnpacker.h"
#include "engine/ZeroRunWriter.h"
#include "platform/ImageFile.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/ByteCompare.h"
#include "tests/support/MemoryDisk.h"

namespace vesk::test {
namespace {

using engine::ZeroRunWriter;
using Storage = ZeroRunWriter::Storage;

// Storage in memory that can zero a range itself, as a block device (BLKZEROOUT) or a file with
// holes can; it counts what was written and what it was asked to zero.
struct ZeroingState {
    std::string bytes;
    bool canZero = true;
    bool grows = false;  // a file: writes and zeroing past its end grow it
    std::uint64_t writtenBytes = 0;
    std::uint64_t zeroedBytes = 0;
    int zeroCalls = 0;
};

class ZeroingDisk final : public platform::IoHandle {
public:
    explicit ZeroingDisk(std::shared_ptr<ZeroingState> state) : state_(std::move(state)) {}

    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override {
        if (offset + buffer.size() > state_->bytes.size()) return platform::IoResult::failure(EIO);
        std::memcpy(buffer.data(), state_->bytes.data() + offset, buffer.size());
        return platform::IoResult::success();
    }
    platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override {
        if (!room(offset, data.size())) return platform::IoResult::failure(ENOSPC);
        std::memcpy(state_->bytes.data() + offset, data.data(), data.size());
        state_->writtenBytes += data.size();
        return platform::IoResult::success();
    }
    platform::IoResult size(std::uint64_t& bytes) override {
        bytes = state_->bytes.size();
        return platform::IoResult::success();
    }
    platform::IoResult flush() override { return platform::IoResult::success(); }
    platform::IoResult zeroAt(std::uint64_t offset, std::uint64_t length) override {
        ++state_->zeroCalls;
        if (!state_->canZero) return platform::IoResult::failure(EOPNOTSUPP);
        if (!room(offset, length)) return platform::IoResult::failure(ENOSPC);
        std::memset(state_->bytes.data() + offset, 0, length);
        state_->zeroedBytes += length;
        return platform::IoResult::success();
    }

private:
    bool room(std::uint64_t offset, std::uint64_t length) {
        if (offset + length <= state_->bytes.size()) return true;
        if (!state_->grows) return false;
        state_->bytes.resize(offset + length, '\0');
        return true;
    }

    std::shared_ptr<ZeroingState> state_;
};

struct Stretch {
    std::uint64_t bytes;
    bool zeros;
};

struct ZeroRunCase {
    const char* name;
    Storage storage;
    bool canZero;
    std::uint64_t offset;
    std::vector<Stretch> stretches;
    std::vector<std::size_t> cuts;  // where the write's pieces end, within it
    std::uint64_t written;          // bytes the storage had written
    std::uint64_t zeroed;           // bytes the storage zeroed
    int zeroCalls;
};

void PrintTo(const ZeroRunCase& c, std::ostream* out) { *out << c.name; }

class ZeroRuns : public testing::TestWithParam<ZeroRunCase> {};

TEST_P(ZeroRuns, WhatReadsBackIsWhatWasGiven) {
    const ZeroRunCase& c = GetParam();
    std::string data;
    char next = 1;
    for (const Stretch& stretch : c.stretches) {
        for (std::uint64_t i = 0; i < stretch.bytes; ++i) {
            data += stretch.zeros ? '\0' : next;
            next = static_cast<char>(next % 250 + 1);
        }
    }
    auto state = std::make_shared<ZeroingState>();
    state->canZero = c.canZero;
    const bool fresh = c.storage == Storage::Fresh;
    // Older data under the write, or a new file with nothing yet.
    if (fresh) state->grows = true;
    else state->bytes.assign(c.offset + data.size() + 8192, '\xEE');
    ZeroingDisk disk(state);
    ZeroRunWriter writer(disk, c.storage);

    std::vector<iovec> pieces;
    std::size_t start = 0;
    for (std::size_t end : c.cuts) {
        pieces.push_back({data.data() + start, end - start});
        start = end;
    }
    pieces.push_back({data.data() + start, data.size() - start});
    ASSERT_TRUE(writer.writeGatherAt(c.offset, pieces));

    ASSERT_EQ(state->bytes.size(), fresh ? c.offset + data.size() : c.offset + data.size() + 8192);
    EXPECT_EQ(firstDifference(state->bytes.substr(c.offset, data.size()), data), "");
    if (!fresh) {
        EXPECT_EQ(state->bytes.substr(0, c.offset), std::string(c.offset, '\xEE'));
        EXPECT_EQ(state->bytes.substr(c.offset + data.size()), std::string(8192, '\xEE'));
    } else {
        EXPECT_EQ(state->bytes.substr(0, c.offset), std::string(c.offset, '\0'));
    }
    EXPECT_EQ(state->writtenBytes, c.written);
    EXPECT_EQ(state->zeroedBytes, c.zeroed);
    EXPECT_EQ(state->zeroCalls, c.zeroCalls);

    // Storage that could not zero is not asked again; what it gets stays exact.
    if (!c.canZero) {
        const std::uint64_t later = c.offset + data.size();
        const std::string zeros(4 * ZeroRunWriter::kShortestRun, '\0');
        if (!fresh) state->bytes.resize(later + zeros.size(), '\xEE');
        ASSERT_TRUE(writer.writeAt(later, {reinterpret_cast<const std::byte*>(zeros.data()), zeros.size()}));
        EXPECT_EQ(state->zeroCalls, c.zeroCalls);
        EXPECT_EQ(state->bytes.substr(later), zeros);
    }
}

constexpr std::uint64_t kBlock = ZeroRunWriter::kBlockBytes;
constexpr std::time_t kPackedAt = 1600000000;

INSTANTIATE_TEST_SUITE_P(
    Writes, ZeroRuns,
    testing::Values(
        ZeroRunCase{"FourAlignedZeroBlocksAreZeroed", Storage::Written, true, 0,
                    {{kBlock, false}, {4 * kBlock, true}, {kBlock, false}}, {}, 2 * kBlock, 4 * kBlock, 1},
        ZeroRunCase{"PiecesCutAnywhere", Storage::Written, true, 0,
                    {{kBlock, false}, {4 * kBlock, true}, {kBlock, false}}, {1000, 5000, 17000}, 2 * kBlock,
                    4 * kBlock, 1},
        ZeroRunCase{"ThreeBlocksAreWritten", Storage::Written, true, 0,
                    {{kBlock, false}, {3 * kBlock, true}, {kBlock, false}}, {}, 5 * kBlock, 0, 0},
        // From byte 4000: the zeros' partial blocks at both ends are written, the four whole
        // blocks between them zeroed.
        ZeroRunCase{"PartialBlocksAreWrittenOnDisks", Storage::Written, true, 4000,
                    {{96 + 4 * kBlock + 100, true}, {kBlock, false}}, {}, 96 + 100 + kBlock, 4 * kBlock, 1},
        ZeroRunCase{"StorageThatCannotZeroGetsTheZeros", Storage::Written, false, 0,
                    {{4 * kBlock, true}, {kBlock, false}, {4 * kBlock, true}}, {}, 9 * kBlock, 0, 1},
        // A raw image's data from byte 4: data 4..4100, zeros to 24580, data to 28676, zeros to
        // 38676. The blocks 8192..24576 are never written; the zeros from 32768 to the end grow
        // the file.
        ZeroRunCase{"NewFileSkipsZerosAndGrowsOverTheLast", Storage::Fresh, true, 4,
                    {{kBlock, false}, {5 * kBlock, true}, {kBlock, false}, {10000, true}}, {2000},
                    38672 - 4 * kBlock - 5908, 5908, 1},
        ZeroRunCase{"NewFileWithoutHolesGetsTheZeros", Storage::Fresh, false, 4, {{5 * kBlock, true}}, {}, 5 * kBlock,
                    0, 1},
        ZeroRunCase{"ZerosInsideOneBlockOfANewFile", Storage::Fresh, true, 10, {{100, true}}, {}, 0, 100, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// One record per unit size for all its zero units: the packer asks for a record once per size,
// and every record is exactly the one packed for its place.
TEST(RecordPacker, ZeroUnitsShareOneRecordButForTheirPlace) {
    for (const bool deflateFails : {false, true}) {
        SCOPED_TRACE(deflateFails ? "stored" : "deflated");
        engine::EngineEnvironment environment;
        const std::time_t now = 1600000000;
        int packed = 0;
        environment.now = [&] { return now; };
        environment.packRecord = [&](std::span<const std::byte> unit, std::time_t at, engine::RecordMethod method,
                                     const engine::RecordPlace& place) -> std::optional<platform::ByteBuffer> {
            ++packed;
            if (deflateFails && method == engine::RecordMethod::Deflate) return std::nullopt;
            return engine::packRecord(unit, at, method, place);
        };
        engine::RecordPacker packer(environment);
        const std::vector<std::byte> zeros(32256), zeroSector(512);
        std::vector<std::byte> data(32256, std::byte{7});
        data[1000] = std::byte{0};
        struct Unit {
            const std::vector<std::byte>& bytes;
            engine::RecordPlace place;
        } units[] = {{zeros, {0, 1u << 20}}, {data, {32256, 1u << 20}}, {zeros, {64512, 1u << 20}},
                     {zeroSector, {96768, 1u << 20}}, {zeroSector, {97280, 1u << 20}}, {zeros, {0, 2u << 20}}};
        for (const Unit& unit : units) {
            auto record = packer.pack(unit.bytes, unit.place);
            ASSERT_TRUE(record);
            const auto method = deflateFails ? engine::RecordMethod::Store : engine::RecordMethod::Deflate;
            EXPECT_TRUE(*record == *engine::packRecord(unit.bytes, now, method, unit.place)) << unit.place.dataOffset;
        }
        // Zeros of a unit, the data, zeros of a sector: each packed once (twice when deflate fails).
        EXPECT_EQ(packed, deflateFails ? 6 : 3);
    }
}

// Records of zeros come back as a count of zeros, also when one is known by its bytes alone; a
// record that differs from a known one anywhere but its place is unpacked and checked as ever.
TEST(RecordUnpacker, ZerosAreCountedAndOnlyAnExactMatchSkipsTheInflate) {
    const std::vector<std::byte> zeros(32256), data(32256, std::byte{9});
    auto archiveOf = [](const std::vector<std::byte>& unit, engine::RecordPlace place, std::time_t when = kPackedAt) {
        auto record = engine::packRecord(unit, when, engine::RecordMethod::Deflate, place);
        return std::vector<std::byte>(record->begin() + 4, record->end());
    };
    engine::RecordUnpacker unpacker;
    platform::ByteBuffer out;
    struct Case {
        const char* what;
        std::vector<std::byte> archive;
        bool ok;
        std::size_t zeroBytes;
        const std::vector<std::byte>* data;
    };
    std::vector<std::byte> damaged = archiveOf(zeros, {3 * 32256, 1u << 20});
    // The CRC in the local header and in the directory entry: the data no longer match it.
    const std::size_t endRecord = damaged.size() - 22 - engine::placeStatement({}).size();
    const std::size_t directory = engine::loadLittleEndian32(damaged.data() + endRecord + 16);
    damaged[14] ^= std::byte{1};
    damaged[directory + 16] ^= std::byte{1};
    const Case cases[] = {
        {"data", archiveOf(data, {0, 1u << 20}), true, 0, &data},
        {"first zeros", archiveOf(zeros, {32256, 1u << 20}), true, 32256, nullptr},
        {"the same zeros elsewhere", archiveOf(zeros, {2 * 32256, 1u << 20}), true, 32256, nullptr},
        {"zeros packed at another time", archiveOf(zeros, {4 * 32256, 1u << 20}, kPackedAt + 3600), true, 32256, nullptr},
        {"zeros with a wrong CRC", damaged, false, 0, nullptr},
        {"data after zeros", archiveOf(data, {5 * 32256, 1u << 20}), true, 0, &data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const engine::RecordUnpacker::Unpacked unpacked = unpacker.unpack(c.archive, 4u << 20, out);
        EXPECT_EQ(unpacked.ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(unpacked.zeroBytes, c.zeroBytes);
        if (c.data != nullptr) EXPECT_TRUE(std::equal(out.begin(), out.end(), c.data->begin(), c.data->end()));
        else EXPECT_TRUE(out.empty());
    }
}

// A disk whose units are zeros and data by turns, imaged and restored through the engine: the
// restore onto a disk that zeroes ranges itself, over older bytes, is exact, and the raw image
// holds its zeros as holes. The hash is made only when asked for, and is the disk's.
struct EngineZeroCase {
    const char* name;
    bool compressed;
    bool hash;
};

void PrintTo(const EngineZeroCase& c, std::ostream* out) { *out << c.name; }

class ZeroUnitsThroughTheEngine : public testing::TestWithParam<EngineZeroCase> {};

TEST_P(ZeroUnitsThroughTheEngine, ImageAndRestoreAreExact) {
    const EngineZeroCase& c = GetParam();
    // 63-sector units: zeros for 40 units (a raw image then has whole zero blocks), data, zeros.
    const Geometry g{63 * 100 + 7, 63, 512};
    MemoryDisk source(g.bytes(), g.bytesPerSector);
    source.fillPattern(5);
    auto& bytes = source.bytes();
    std::fill(bytes.begin(), bytes.begin() + 40 * g.unitBytes(), std::byte{0});
    std::fill(bytes.begin() + 60 * g.unitBytes(), bytes.begin() + 90 * g.unitBytes(), std::byte{0});
    std::fill(bytes.end() - 3 * 512, bytes.end(), std::byte{0});  // zero tail sectors

    EngineHarness imaging(g);
    const std::string image = imaging.dir.file("disk.img");
    imaging.choices.compress = c.compressed;
    imaging.choices.hash = c.hash;
    imaging.prepare(engine::OperationKind::Image, source.handle(), platform::createImageFile(image), image);
    ASSERT_EQ(imaging.run(), engine::RunOutcome::Completed);
    auto sourceHandle = source.handle();
    const std::string sourceHash = engine::hashDisk(*sourceHandle, g.bytes()).hex;
    EXPECT_EQ(imaging.observer.summary.contentHash, c.hash ? sourceHash : "");
    struct stat facts {};
    ASSERT_EQ(::stat(image.c_str(), &facts), 0);
    if (!c.compressed) {
        // Of 3.2 MB, the zeros' 70 units (2.2 MB) are holes, but for the blocks at their edges.
        EXPECT_EQ(static_cast<std::uint64_t>(facts.st_size), g.bytes() + 4);
        EXPECT_LT(static_cast<std::uint64_t>(facts.st_blocks) * 512, g.bytes() - 60 * g.unitBytes());
    }

    auto state = std::make_shared<ZeroingState>();
    state->bytes.assign(g.bytes() + 4096, '\xEE');
    EngineHarness restoring(g);
    restoring.choices.hash = c.hash;
    restoring.prepare(engine::OperationKind::Restore, platform::openImageFile(image), std::make_unique<ZeroingDisk>(state),
                      image);
    ASSERT_EQ(restoring.run(), engine::RunOutcome::Completed);
    EXPECT_EQ(firstDifference(state->bytes.substr(0, g.bytes()), source.contents()), "");
    EXPECT_EQ(state->bytes.substr(g.bytes()), std::string(4096, '\xEE'));
    EXPECT_GE(state->zeroedBytes, 60 * g.unitBytes()) << "the disk zeroed the runs of zeros itself";
    EXPECT_EQ(restoring.observer.summary.contentHash, c.hash ? sourceHash : "");
}

INSTANTIATE_TEST_SUITE_P(Images, ZeroUnitsThroughTheEngine,
                         testing::Values(EngineZeroCase{"Raw", false, false}, EngineZeroCase{"RawHashed", false, true},
                                         EngineZeroCase{"Compressed", true, false},
                                         EngineZeroCase{"CompressedHashed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
