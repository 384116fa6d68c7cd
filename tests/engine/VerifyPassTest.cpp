// The verification after writing, for every way a copy is made: it passes on a good copy, names
// each unit the copy holds differently (the copy is altered between the flush and the read-back,
// behind the engine's back), ends the run without a completion, and a stop during it keeps the
// written copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "engine/ContentHash.h"
#include "platform/ImageFile.h"
#include "platform/UncachedRead.h"
#include "tests/engine/EngineHarness.h"

namespace vesk::test {
namespace {

using engine::OperationKind;
using engine::RunOutcome;
using engine::VerifyResult;

// 15 units of 63 sectors, then 55 tail sectors.
const Geometry kDisk{1000, 63, 512};
constexpr std::uint64_t kLastSector = 999;

enum class Copy { Clone, RawImage, CompressedImage, RawRestore, CompressedRestore };

struct VerifyCase {
    const char* name;
    Copy copy;
};

void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }

// A run of one kind of copy with --verify; `alter` changes the copy after it was flushed.
class VerifyRun {
public:
    VerifyRun(Copy copy, std::function<void(std::string& copyBytes, const std::string& copyPath)> alter)
        : copy_(copy), alter_(std::move(alter)), source_(kDisk.bytes(), kDisk.bytesPerSector),
          destination_(kDisk.bytes(), kDisk.bytesPerSector), h_(kDisk) {
        source_.fillPattern(21);
        destination_.fillBytes(std::byte{0xEE});
    }

    RunOutcome run() {
        const bool restore = copy_ == Copy::RawRestore || copy_ == Copy::CompressedRestore;
        const bool compressed = copy_ == Copy::CompressedImage || copy_ == Copy::CompressedRestore;
        imagePath_ = h_.dir.file("disk.img");
        if (restore) {
            EngineHarness imaging(kDisk);
            imaging.prepare(OperationKind::Image, source_.handle(), platform::createImageFile(imagePath_), imagePath_);
            imaging.job.shape.image = compressed ? engine::ImageKind::Compressed : engine::ImageKind::Raw;
            if (imaging.run() != RunOutcome::Completed) ADD_FAILURE() << "the image to restore was not made";
            h_.prepare(OperationKind::Restore, platform::openImageFile(imagePath_), destination_.handle(), imagePath_);
        } else if (copy_ == Copy::Clone) {
            h_.prepare(OperationKind::Clone, source_.handle(), destination_.handle());
        } else {
            h_.prepare(OperationKind::Image, source_.handle(), platform::createImageFile(imagePath_), imagePath_);
            h_.job.shape.image = compressed ? engine::ImageKind::Compressed : engine::ImageKind::Raw;
        }
        h_.job.verifyAfterWriting = true;
        h_.job.shape.hash = true;
        h_.environment.openReadBack = [this](const std::string& path) -> std::unique_ptr<platform::IoHandle> {
            if (copy_ == Copy::RawImage || copy_ == Copy::CompressedImage) {
                EXPECT_EQ(path.rfind(imagePath_ + ".unfinished-", 0), 0u) << path << ": read back before it takes its name";
                std::string bytes = readFileBytes(path);
                alter_(bytes, path);
                writeFileBytes(path, bytes);
                return platform::openUncachedForReading(path);
            }
            std::string bytes = destination_.contents();
            alter_(bytes, path);
            std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(destination_.bytes().data()));
            if (bytes.empty()) return nullptr;  // the alteration made the disk go away
            return destination_.handle();
        };
        h_.sampleProgressOn(source_);
        h_.sampleProgressOn(destination_);
        return h_.run();
    }

    // Where byte `dataOffset` of the disk's data lies in the copy.
    std::uint64_t copyOffset(std::uint64_t dataOffset) const {
        return copy_ == Copy::RawImage ? engine::kImageHeaderBytes + dataOffset : dataOffset;
    }

    EngineHarness& harness() { return h_; }
    MemoryDisk& source() { return source_; }
    const std::string& imagePath() const { return imagePath_; }

    std::vector<std::string> rowKeys() const {
        std::vector<std::string> keys;
        for (const auto& row : h_.observer.rows) keys.push_back(row.key);
        return keys;
    }
    std::vector<std::string> sectorsOf(const std::string& key) const {
        std::vector<std::string> sectors;
        for (const auto& row : h_.observer.rows)
            if (row.key == key) sectors.push_back(row.sector);
        return sectors;
    }

private:
    Copy copy_;
    std::function<void(std::string&, const std::string&)> alter_;
    MemoryDisk source_;
    MemoryDisk destination_;
    EngineHarness h_;
    std::string imagePath_;
};

class Verify : public testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, AGoodCopyVerifiesAndCompletes) {
    VerifyRun run(GetParam().copy, [](std::string&, const std::string&) {});
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    const auto& observer = run.harness().observer;
    EXPECT_EQ(run.rowKeys(), (std::vector<std::string>{"IDS_STARTED", "IDS_VERIFY_STARTED", "IDS_VERIFY_MATCHES", "IDS_COMPLETED"}));
    EXPECT_EQ(observer.summary.verify, VerifyResult::Matches);
    EXPECT_TRUE(observer.summary.exact());
    ASSERT_EQ(observer.messageTexts.size(), 1u);
    EXPECT_EQ(observer.messageTexts[0].appendKey, "IDS_VERIFY_MATCHES_MESSAGE");
    // The second phase counts its own bytes from nothing, and the run ends with all of them.
    const auto verifying = run.harness().readingsOf(engine::RunPhase::Verifying);
    ASSERT_FALSE(verifying.empty());
    EXPECT_TRUE(neverGoesBack(verifying));
    EXPECT_LT(verifying.front().bytesDone, verifying.front().bytesToMove);
    const engine::ProgressReading end = run.harness().engine->progress();
    EXPECT_EQ(end.bytesDone, end.bytesToMove);
    EXPECT_EQ(end.bytesToMove, kDisk.bytes());
    // The hash is of the disk's data, whichever way it was copied.
    auto sourceDisk = run.source().handle();
    EXPECT_EQ(observer.summary.contentHash, engine::hashDisk(*sourceDisk, kDisk.bytes()).hex);
}

// A compressed image changed in place cannot be unpacked where it changed: see below.
class VerifyDifferences : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyDifferences, NamesEachUnitTheCopyHoldsDifferently) {
    const Copy copy = GetParam().copy;
    // A byte in unit 2, two in unit 9, and one in tail sector 990.
    const std::vector<std::uint64_t> changed{2 * 63 * 512 + 7, 9 * 63 * 512, 9 * 63 * 512 + 4000, 990 * 512 + 511};
    VerifyRun* self = nullptr;
    VerifyRun run(copy, [&](std::string& bytes, const std::string&) {
        for (std::uint64_t at : changed) bytes[self->copyOffset(at)] ^= 0x5A;
    });
    self = &run;
    EXPECT_EQ(run.run(), RunOutcome::Completed);  // written and flushed; the check is what failed
    const auto& observer = run.harness().observer;
    EXPECT_EQ(run.sectorsOf("IDS_VERIFY_DIFFERS"), (std::vector<std::string>{"126", "567", "990"}));
    EXPECT_EQ(run.rowKeys().back(), "IDS_VERIFY_MISMATCH");
    EXPECT_EQ(run.sectorsOf("IDS_COMPLETED"), std::vector<std::string>{}) << "a copy that differs is not completed";
    EXPECT_EQ(observer.summary.verify, VerifyResult::Differs);
    EXPECT_EQ(observer.summary.differingUnits, 3u);
    EXPECT_FALSE(observer.summary.exact());
    EXPECT_EQ(observer.messages, std::vector<std::string>{"IDS_VERIFY_MISMATCH_MESSAGE"});
}

INSTANTIATE_TEST_SUITE_P(Copies, Verify,
                         testing::Values(VerifyCase{"Clone", Copy::Clone}, VerifyCase{"RawImage", Copy::RawImage},
                                         VerifyCase{"CompressedImage", Copy::CompressedImage},
                                         VerifyCase{"RawRestore", Copy::RawRestore},
                                         VerifyCase{"CompressedRestore", Copy::CompressedRestore}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Copies, VerifyDifferences,
                         testing::Values(VerifyCase{"Clone", Copy::Clone}, VerifyCase{"RawImage", Copy::RawImage},
                                         VerifyCase{"RawRestore", Copy::RawRestore},
                                         VerifyCase{"CompressedRestore", Copy::CompressedRestore}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compressed image whose last record was changed cannot be unpacked there: one row where it
// can no longer be read, and the image stays (it was whole when it was written).
TEST(VerifyCompressedImage, ARecordThatCannotBeUnpackedIsOneRowAndTheImageStays) {
    // A byte of the last record's end record, before the comment that states the record's place.
    VerifyRun run(Copy::CompressedImage, [](std::string& bytes, const std::string&) { bytes[bytes.size() - 52 - 10] ^= 0x5A; });
    EXPECT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_EQ(run.sectorsOf("IDS_VERIFY_UNREADABLE"), std::vector<std::string>{std::to_string(kLastSector)});
    EXPECT_EQ(run.harness().observer.summary.verify, VerifyResult::Differs);
    EXPECT_FALSE(readFileBytes(run.imagePath()).empty());
}

TEST(VerifyStop, AStopDuringTheCheckKeepsTheWrittenImage) {
    VerifyRun* self = nullptr;
    VerifyRun run(Copy::RawImage, [&](std::string&, const std::string&) { self->harness().checkpoint.requestStop(); });
    self = &run;
    EXPECT_EQ(run.run(), RunOutcome::Completed);
    const auto& observer = run.harness().observer;
    EXPECT_EQ(observer.summary.verify, VerifyResult::Stopped);
    EXPECT_FALSE(observer.summary.exact());
    EXPECT_EQ(run.rowKeys(), (std::vector<std::string>{"IDS_STARTED", "IDS_VERIFY_STARTED", "IDS_VERIFY_STOPPED", "IDS_COMPLETED"}));
    ASSERT_EQ(observer.messageTexts.size(), 1u);
    EXPECT_EQ(observer.messageTexts[0].appendKey, "IDS_VERIFY_STOPPED_MESSAGE");
    const std::string image = readFileBytes(run.imagePath());
    EXPECT_EQ(image.size(), engine::kImageHeaderBytes + kDisk.bytes()) << "the written image was removed";
}

TEST(VerifyReadBack, ACopyThatCannotBeOpenedAgainIsNotVerified) {
    VerifyRun run(Copy::Clone, [](std::string& bytes, const std::string&) {
        bytes.clear();
        errno = EACCES;
    });
    EXPECT_EQ(run.run(), RunOutcome::Completed);
    const auto& observer = run.harness().observer;
    EXPECT_EQ(run.sectorsOf("IDS_VERIFY_UNREADABLE"), std::vector<std::string>{"0"});
    EXPECT_EQ(observer.rowErrors[2], EACCES);
    EXPECT_EQ(observer.summary.verify, VerifyResult::Differs);
    EXPECT_EQ(observer.messages, std::vector<std::string>{"IDS_VERIFY_MISMATCH_MESSAGE"});
}

}  // namespace
}  // namespace vesk::test
