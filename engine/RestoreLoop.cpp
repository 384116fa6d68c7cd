// The restore of a compressed image: records are read in order, inflated on every core, and
// their data written one after the other from the start of the disk.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "config/TextLookup.h"
#include "engine/ChunkRecord.h"
#include "engine/Limits.h"
#include "engine/OrderedRing.h"
#include "engine/TransferEngine.h"
#include "engine/WorkerThreads.h"
#include "engine/WriteBatcher.h"

namespace vesk::engine {
namespace {

constexpr std::size_t kReadAheadBytes = 1u << 20;

struct RecordOutcome {
    enum class Kind : unsigned char { Record, Damaged };
    Kind kind = Kind::Record;
    std::uint64_t nextPosition = 0;  // the record position after this record
    platform::ByteBuffer archive;
    platform::ByteBuffer data;
    bool extracted = false;
};

// Reads an image front to back through a read-ahead buffer; records are small and many.
class SequentialReader final : public platform::IoHandle {
public:
    SequentialReader(platform::IoHandle& image, std::uint64_t fileSize) : image_(image), fileSize_(fileSize) {}

    platform::IoResult readAt(std::uint64_t position, std::span<std::byte> into) override {
        if (into.size() > kReadAheadBytes) return image_.readAt(position, into);
        if (position < start_ || position + into.size() > start_ + buffer_.size()) {
            std::uint64_t length = std::min<std::uint64_t>(kReadAheadBytes, fileSize_ - std::min(position, fileSize_));
            if (length < into.size()) return platform::IoResult::failure(platform::IoResult::kShortTransfer);
            buffer_.resize(length);
            if (auto result = image_.readAt(position, buffer_); !result) {
                buffer_.clear();
                return result;
            }
            start_ = position;
        }
        std::memcpy(into.data(), buffer_.data() + (position - start_), into.size());
        return {};
    }
    platform::IoResult writeAt(std::uint64_t, std::span<const std::byte>) override {
        return platform::IoResult::failure(EBADF);
    }
    platform::IoResult size(std::uint64_t& bytes) override {
        bytes = fileSize_;
        return {};
    }
    platform::IoResult flush() override { return {}; }

private:
    platform::IoHandle& image_;
    std::uint64_t fileSize_;
    std::uint64_t start_ = 0;
    std::vector<std::byte> buffer_;
};

}  // namespace

RunOutcome TransferEngine::restoreCompressed() {
    platform::IoHandle& image = *job_.sourceHandle;
    platform::IoHandle& disk = *job_.destinationHandle;
    const std::uint64_t fileSize = job_.chunkCount;
    const std::size_t unitEstimate = std::max<std::size_t>(job_.chunkBytes, 64u << 10);
    OrderedRing<RecordOutcome> ring(std::clamp<std::size_t>((16u << 20) / unitEstimate, 4, 256));

    std::atomic<bool> readerFailed{false};
    std::thread reader([&] {
        try {
            SequentialReader input(image, fileSize);
            std::uint64_t position = kImageHeaderBytes;
            while (position < fileSize) {
                if (!checkpoint_.pass()) {
                    ring.abort();
                    return;
                }
                RecordOutcome record;
                ChunkRecordRead read = readChunkRecord(input, position, fileSize, kMaxRecordArchiveBytes);
                if (read.status != ChunkRecordRead::Status::Ok) {
                    record.kind = RecordOutcome::Kind::Damaged;
                    ring.push(std::move(record), false);
                    break;
                }
                record.archive = std::move(read.archive);
                position = read.nextPosition;
                record.nextPosition = position;
                if (!ring.push(std::move(record), true)) return;
            }
            ring.finish();
        } catch (...) {
            readerFailed = true;
            ring.abort();
        }
    });
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < workerThreadCount(environment_.workerThreads); ++i) {
        workers.emplace_back([&] {
            auto inflate = [](RecordOutcome& record) {
                try {
                    record.extracted = extractChunk(record.archive, kMaxUnitBytes, record.data);
                } catch (...) {
                    record.extracted = false;
                }
                record.archive = {};
            };
            while (ring.workOne(inflate)) {
            }
        });
    }
    struct Joiner {
        OrderedRing<RecordOutcome>& ring;
        std::thread& reader;
        std::vector<std::thread>& workers;
        ~Joiner() {
            ring.abort();
            reader.join();
            for (auto& worker : workers) worker.join();
        }
    } joiner{ring, reader, workers};

    const std::uint64_t bytesPerSector = std::max<std::uint64_t>(1, job_.bytesPerSector);
    WriteBatcher batcher(disk, checkpoint_, [&](WriteEntry& entry, bool written) {
        if (!written) addRow("IDS_FAIL_TO_WRITE", config::kProductSection, entry.sector, true);
        state_.currentSector = entry.progressPosition;
        state_.sectorText = std::to_string(entry.progressPosition);
        updateProgress(entry.progressPosition);
    });
    std::uint64_t writePosition = 0;
    bool damaged = false;
    while (true) {
        // Gathered records own their bytes, so waiting for the next one holds nothing back:
        // the disk gets large writes even while the workers are still inflating.
        RecordOutcome* next = ring.front();
        if (next == nullptr) break;
        if (next->kind == RecordOutcome::Kind::Damaged || !next->extracted) {
            damaged = true;
            break;
        }
        WriteEntry entry;
        entry.offset = writePosition;
        entry.owned = std::move(next->data);
        entry.sector = writePosition / bytesPerSector;
        entry.progressPosition = next->nextPosition;
        ring.pop();
        writePosition += entry.owned.size();
        if (!batcher.add(std::move(entry))) return RunOutcome::Stopped;
    }
    // Every record before a damaged one is written first.
    if (!batcher.flush()) return RunOutcome::Stopped;
    if (damaged || readerFailed) {
        showMessage({}, "Failed to extract");
        return RunOutcome::ExtractFailed;
    }
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    complete();
    return RunOutcome::Completed;
}

}  // namespace vesk::engine
