// Any bytes as an image file: the walk over its headers and the restore onto a disk in memory.
// Nothing may crash, and the disk must hold exactly what decoding the records one by one, in the
// simplest way, gives: the records up to the first one that cannot be unpacked or does not fit,
// and nothing else.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <unistd.h>

#include "engine/Checkpoint.h"
#include "engine/ImageFacts.h"
#include "engine/ImageFormat.h"
#include "engine/JobPlanner.h"
#include "engine/Limits.h"
#include "engine/RecordSequence.h"
#include "engine/TransferEngine.h"
#include "tests/support/MemoryDisk.h"

namespace {

using namespace vesk;

constexpr std::uint64_t kDiskBytes = 256 * 1024;
constexpr std::uint64_t kSectorBytes = 512;
constexpr std::byte kUntouched{0xEE};

class QuietObserver final : public engine::TransferObserver {
public:
    void onLogRow(const engine::LogRow&) override {}
    void onElapsedTimer(bool) override {}
    void onMessage(const engine::MessageText&) override {}
    void onFinished(const engine::RunSummary&) override {}
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "image restore fuzzer: %s\n", what);
    std::abort();
}

struct Expected {
    std::vector<std::byte> disk;
    engine::RunOutcome outcome = engine::RunOutcome::Completed;
};

// The records decoded one after the other, each on its own, with nothing shared with the
// restore but the format's own functions and the order its records keep.
Expected decodeRecords(test::MemoryDisk& image, std::uint64_t fileBytes) {
    Expected expected;
    expected.disk.assign(kDiskBytes, kUntouched);
    auto handle = image.handle();
    std::uint64_t position = engine::kFirstRecordOffset, written = 0;
    engine::RecordSequence sequence;
    while (position < fileBytes) {
        auto record = engine::readChunkRecord(*handle, position, fileBytes, engine::kMaxRecordArchiveBytes);
        platform::ByteBuffer data;
        if (record.status != engine::ChunkRecordRead::Status::Ok ||
            !engine::extractChunk(record.archive, engine::kMaxUnitBytes, data) || data.empty()) {
            expected.outcome = engine::RunOutcome::ExtractFailed;
            return expected;
        }
        const auto directory = engine::readArchiveDirectory(record.archive);
        if (sequence.add(data.size(), directory ? directory->place : std::nullopt)) {
            expected.outcome = engine::RunOutcome::ExtractFailed;
            return expected;
        }
        if (data.size() > kDiskBytes - written) {
            expected.outcome = engine::RunOutcome::PastDiskEnd;
            return expected;
        }
        std::copy(data.begin(), data.end(), expected.disk.begin() + static_cast<std::ptrdiff_t>(written));
        written += data.size();
        position = record.nextPosition;
    }
    // A cut image, or one of nothing, does not complete.
    if (sequence.records() == 0 || sequence.end()) expected.outcome = engine::RunOutcome::ExtractFailed;
    return expected;
}

// A raw image: its data after the header, the last sector padded with zeros.
Expected rawData(const std::uint8_t* bytes, std::size_t size) {
    Expected expected;
    expected.disk.assign(kDiskBytes, kUntouched);
    const std::size_t data = size - engine::kImageHeaderBytes;
    const std::size_t padded = (data + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    std::fill_n(expected.disk.begin(), padded, std::byte{0});
    std::memcpy(expected.disk.data(), bytes + engine::kImageHeaderBytes, data);
    return expected;
}

std::string settingsFile() {
    static const std::string path = "/tmp/vesk-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    test::MemoryDisk image(size, 1);
    if (size > 0) std::memcpy(image.bytes().data(), bytes, size);
    auto imageHandle = image.handle();
    engine::ImageFacts facts = engine::readImageFacts(*imageHandle);
    if (facts.fileBytes != size) fail("the walk got the file's size wrong");
    if (facts.tooShort != (size < engine::kImageHeaderBytes)) fail("the walk misjudged a short file");
    if (facts.kind == engine::ImageKind::Unknown) return 0;
    if (facts.kind == engine::ImageKind::Raw && facts.dataBytes != size - engine::kImageHeaderBytes)
        fail("a raw image's data are its bytes after the header");
    if (facts.kind == engine::ImageKind::Compressed && facts.records > size / 5) fail("more records than the file holds");

    Expected expected = facts.kind == engine::ImageKind::Raw ? rawData(bytes, size) : decodeRecords(image, size);
    if (facts.kind == engine::ImageKind::Compressed && !facts.damage && facts.dataBytes <= kDiskBytes &&
        expected.outcome != engine::RunOutcome::Completed && expected.outcome != engine::RunOutcome::ExtractFailed)
        fail("the walk's data size disagrees with the records");

    // The restore must meet every fault on its own, so it is planned as if the walk found none.
    facts.damage.reset();
    const std::uint64_t dataBytes = facts.dataBytes;
    // Data the disk holds: the restore must meet too much data itself.
    if (facts.kind == engine::ImageKind::Compressed) facts.dataBytes = 1;
    test::MemoryDisk disk(kDiskBytes, kSectorBytes);
    disk.fillBytes(kUntouched);
    platform::StorageProbe imageProbe;
    imageProbe.path = "fuzz.img";
    imageProbe.kind = platform::StorageProbe::Kind::RegularFile;
    imageProbe.identity = {1, 1};
    engine::DiskChoice destination;
    destination.probe.path = "memory";
    destination.probe.kind = platform::StorageProbe::Kind::BlockDevice;
    destination.probe.deviceNumber = 2;
    destination.probe.identity = {1, 2};
    destination.geometry = {kDiskBytes, kSectorBytes, 8};
    engine::PlanResult planned = engine::planRestore(imageProbe, facts, destination);
    if (!planned.plan) {
        if (facts.kind == engine::ImageKind::Raw && (dataBytes > kDiskBytes || dataBytes == 0)) return 0;
        fail("a restore the planner should accept was refused");
    }

    engine::TransferJob job;
    engine::applyPlan(*planned.plan, {}, job);
    job.sourceHandle = std::move(imageHandle);
    job.destinationHandle = disk.handle();
    QuietObserver observer;
    engine::Checkpoint checkpoint;
    engine::EngineEnvironment environment;
    environment.settingsFilePath = settingsFile();
    environment.workerThreads = 2;
    engine::TransferEngine engine(job, observer, checkpoint, environment);
    engine.start();
    const engine::RunOutcome outcome = engine.run();

    if (outcome != expected.outcome) fail("the restore ended otherwise than the records say");
    if (disk.bytes() != expected.disk) fail("the disk differs from the records decoded one by one");
    return 0;
}
