/*
 * Plans and opens the conversion of an image file into a new image of another kind. planConvert
 * refuses what cannot be converted and reads the input's facts. It counts the data of a packed
 * image whose size is unknown, then plans the conversion through the same image planner used for a
 * disk, keeping the facts in convertFacts. openConvertSource builds the source handle from those
 * facts: a failed read stops the run, and the handle is padded when the plan's sectors reach past
 * the data. carryMapOver copies the input's map beside the output.
 */
#include "tools/cli/ConvertCommand.h"

#include <cerrno>

#include "engine/ImageFacts.h"
#include "engine/ImageReader.h"
#include "engine/PaddedLastSector.h"
#include "engine/PlainImageFacts.h"
#include "engine/StageThreads.h"
#include "engine/TransferEngine.h"
#include "platform/Folders.h"
#include "platform/ImageFile.h"
#include "platform/ProgramPaths.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"
#include "streams/UnpackedStream.h"

namespace vesk::cli {
namespace {

constexpr std::uint64_t kFileSectorBytes = 512;
constexpr std::uint64_t kFileSectorsPerTrack = 63;

// Wording for the refusal when the input already is the kind asked for.
std::string kindName(engine::ImageKind kind) {
    switch (kind) {
        case engine::ImageKind::Raw: return "a raw image of this program";
        case engine::ImageKind::Compressed: return "a compressed image of this program";
        case engine::ImageKind::Plain: return "a plain image";
        case engine::ImageKind::Unknown: break;
    }
    return "no image";
}

// The source of a conversion: a read that fails stops the run and keeps its reason.
class StopOnReadFailure final : public platform::IoHandle {
public:
    // Owns the wrapped handle but holds references to the run's checkpoint and a problem string,
    // so both must outlive it.
    StopOnReadFailure(std::unique_ptr<platform::IoHandle> disk, engine::Checkpoint& checkpoint, std::string& problem)
        : disk_(std::move(disk)), checkpoint_(checkpoint), problem_(problem) {}

    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override {
        platform::IoResult read = disk_->readAt(offset, buffer);
        // Only the first failure is recorded and stops the run; later failed reads are passed on
        // unchanged. When the wrapped handle is an unpacking stream with a reason of its own, that
        // reason is used; otherwise the offset and the system's text are used, e.g. "its data
        // cannot be read at byte 4096: ...".
        if (!read && problem_.empty()) {
            auto* stream = dynamic_cast<streams::UnpackedStream*>(disk_.get());
            problem_ = stream != nullptr && !stream->problem().empty()
                           ? stream->problem()
                           : "its data cannot be read at byte " + std::to_string(offset) + ": " +
                                 platform::describeError(read.error);
            checkpoint_.requestStop();
        }
        return read;
    }
    // The source is only read: any write fails with EROFS, and flush has nothing to do.
    platform::IoResult writeAt(std::uint64_t, std::span<const std::byte>) override {
        return platform::IoResult::failure(EROFS);
    }
    platform::IoResult size(std::uint64_t& bytes) override { return disk_->size(bytes); }
    platform::IoResult flush() override { return platform::IoResult::success(); }

private:
    std::unique_ptr<platform::IoHandle> disk_;
    engine::Checkpoint& checkpoint_;
    std::string& problem_;
};

CliPlan refused(std::string problem) {
    CliPlan planned;
    planned.problem = std::move(problem);
    return planned;
}

}  // namespace

CliPlan planConvert(const CliOptions& options) {
    const std::string& in = options.source;
    const std::string& out = options.destination;
    const platform::StorageProbe inProbe = platform::probeStorage(in);
    // Probe errors and anything other than a regular file, such as a block device, are refused
    // before the image is read.
    if (inProbe.error != 0) return refused("cannot convert " + in + ": " + platform::describeError(inProbe.error));
    if (inProbe.kind != platform::StorageProbe::Kind::RegularFile)
        return refused("cannot convert " + in + ": it is not a file (an image of a disk is made with vesk-cli image)");
    // The paths are compared after resolvedPath, so two spellings it resolves alike count as one
    // file.
    if (platform::resolvedPath(in) == platform::resolvedPath(out))
        return refused("cannot convert " + in + " into itself: name another file for the new image");
    if (platform::probeStorage(out).exists())
        return refused(out + " exists; convert writes a new file only: remove it or name another");

    engine::ImageFacts facts = engine::readImageFactsAt(in);
    // A file without this program's header is read again as a plain image, possibly packed; a read
    // error from the first pass is kept as it is.
    if (facts.readError == 0 && facts.kind == engine::ImageKind::Unknown) facts = engine::readPlainImageFactsAt(in);
    if (facts.readError != 0) return refused("cannot read " + in + ": " + platform::describeError(facts.readError));
    if (facts.damage)
        return refused("the image " + in + " is damaged at byte " + std::to_string(facts.damage->offset) + " (record " +
                       std::to_string(facts.damage->record) + "): " + facts.damage->what);
    const engine::ImageKind target = options.compress ? engine::ImageKind::Compressed
                                     : options.plain  ? engine::ImageKind::Plain
                                                      : engine::ImageKind::Raw;
    // An input of the target kind is still converted when it is packed: a gzip-packed plain image
    // with --plain is unpacked into a plain one.
    if (facts.kind == target && facts.packing == streams::Packing::None)
        return refused(in + " is already " + kindName(target) + "; there is nothing to convert");
    if (facts.sizeUnknown) {
        // The new image states its size from its first record on: the data are counted first.
        auto file = platform::openImageFile(in);
        if (!file) return refused("cannot read " + in + ": " + platform::describeError(errno));
        std::string problem;
        // This unpacks the whole input once just to count its bytes, before the copy unpacks it
        // again.
        auto counted = streams::countUnpackedBytes(facts.packing, *file, facts.fileBytes, engine::workerThreadCount(0), problem);
        if (!counted) return refused("the " + std::string(streams::packingName(facts.packing)) + " image " + in +
                                     " cannot be unpacked: " + problem);
        facts.dataBytes = *counted;
        facts.sizeUnknown = false;
    }
    if (facts.dataBytes == 0) return refused("the image " + in + " holds no data");

    engine::DiskChoice source = engine::chooseDisk(in);
    // The disk size is the data size, not the file size: a compressed image holding 1 GiB plans
    // 1073741824 bytes, in 512-byte sectors by default.
    source.geometry = {facts.dataBytes, options.sectorSize.value_or(kFileSectorBytes),
                       options.sectorsPerTrack.value_or(kFileSectorsPerTrack)};
    const auto image = engine::chooseImageTarget(out);
    if (!image)
        return refused("cannot measure the free space for " + platform::absolutePath(out) + ": " +
                       platform::describeError(errno));
    engine::PlanResult result = engine::planImage(source, *image);
    CliPlan planned;
    planned.destination = image->probe;
    if (result.refusal) planned.problem = result.refusal->detail;
    planned.plan = std::move(result.plan);
    // convertFacts carries the facts to openConvertSource, which opens the input again from them.
    planned.convertFacts = facts;
    return planned;
}

bool openConvertSource(const CliPlan& planned, engine::TransferJob& job, engine::Checkpoint& checkpoint,
                       std::string& problem, std::string& readProblem) {
    const engine::ImageFacts& facts = planned.convertFacts;
    // Needs planned.plan to be set, since it is dereferenced here.
    const std::string& in = planned.plan->sourcePath;
    auto file = platform::openImageFile(in);
    if (!file) {
        problem = "cannot open " + in + ": " + platform::describeError(errno);
        return false;
    }
    std::unique_ptr<platform::IoHandle> disk;
    if (facts.kind == engine::ImageKind::Raw || facts.kind == engine::ImageKind::Compressed) {
        // The bytes the image holds, also where its map marks sectors never read: the map comes along.
        auto opened = engine::ImageReader::open(std::move(file), engine::UnreadRanges{}, {});
        if (!opened.reader) {
            problem = "cannot read " + in + ": " + opened.problem;
            return false;
        }
        disk = std::move(opened.reader);
    } else if (facts.packing != streams::Packing::None) {
        auto decoder = streams::openDecoder(facts.packing, *file, facts.fileBytes, engine::workerThreadCount(0), &problem);
        if (!decoder) return false;
        disk = std::make_unique<streams::UnpackedStream>(std::move(file), std::move(decoder), facts.dataBytes);
    } else {
        disk = std::move(file);
    }
    // Every kind of source gets the stop wrapper, and the padding goes outside it.
    disk = std::make_unique<StopOnReadFailure>(std::move(disk), checkpoint, readProblem);
    const std::uint64_t plannedBytes = planned.plan->totalSectors * planned.plan->bytesPerSector;
    // E.g. if the plan counts 2 sectors of 512 (1024 bytes) for 1000 bytes of data,
    // PaddedLastSector gets 1000 and 1024; when the two sizes match, no padding is added.
    if (plannedBytes > facts.dataBytes)
        disk = std::make_unique<engine::PaddedLastSector>(std::move(disk), facts.dataBytes, plannedBytes);
    job.sourceHandle = std::move(disk);
    return true;
}

bool carryMapOver(const std::string& in, const std::string& out) {
    const std::string map = engine::TransferEngine::damageMapPathFor(in);
    const std::string text = platform::readSmallTextFile(map);
    // An empty read of a map that cannot be opened means there is no map, which counts as success;
    // an existing empty map is written out empty. Otherwise the result is whether the output's map
    // was written.
    if (text.empty() && !platform::canOpenForReading(map)) return true;
    return platform::writeTextFile(engine::TransferEngine::damageMapPathFor(out), text);
}

}  // namespace vesk::cli
