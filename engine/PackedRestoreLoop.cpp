/*
 * Restores a compressor-packed plain image from the front of the disk. unpackAll, on a stage
 * thread, decodes into pool buffers and pushes pieces through an OrderedRing. run takes them in
 * order and gives each to a WriteBatcher. Each write's callback logs, reports progress and hands
 * the bytes to the hasher, whose done releases the buffer. An end piece, a piece past the disk or
 * the recorded size, or a batch failure ends the run after a flush.
 */
#include "engine/PackedRestoreLoop.h"

#include <string>

#include "config/TextLookup.h"
#include "engine/OrderedHasher.h"
#include "engine/StageThreads.h"
#include "engine/WriteBatcher.h"
#include "streams/StreamDecoder.h"

namespace vesk::engine {

// buffer is -1 for the end pieces, which hold no data, and consumed places a failure in the packed
// file.
struct PackedRestoreLoop::Piece {
    enum class Kind : unsigned char { Data, Damaged, Unreadable };
    Kind kind = Kind::Data;
    int buffer = -1;
    std::size_t bytes = 0;
    std::uint64_t consumed = 0;  // bytes of the packed file read once this piece was unpacked
    int readError = 0;
    std::string problem;
};

// A decoder that cannot open, or a damaged or unreadable stream, becomes one last piece followed
// by finish. A stop aborts the ring, and a thrown error sets failed before aborting.
void PackedRestoreLoop::unpackAll(OrderedRing<Piece>& ring, BufferPool& pool, std::atomic<bool>& failed) {
    try {
        const RunShape& shape = job_.shape;
        std::string problem;
        auto decoder = streams::openDecoder(shape.packing, *job_.sourceHandle, shape.imageFileBytes,
                                            workerThreadCount(environment_.workerThreads), &problem);
        if (!decoder) {
            ring.push(Piece{Piece::Kind::Damaged, -1, 0, 0, 0, std::move(problem)}, false);
            ring.finish();
            return;
        }
        while (true) {
            if (!checkpoint_.pass()) {
                ring.abort();
                return;
            }
            const int buffer = pool.acquire();
            // A negative buffer means the pool was aborted and the run is ending.
            if (buffer < 0) return;
            const streams::StreamDecoder::Step step = decoder->read({pool.data(buffer), kPieceBytes});
            // A step may carry bytes and an end status together: the bytes are pushed first, then
            // the end piece. An empty step hands its buffer straight back.
            if (step.bytes > 0) {
                // push fails only after an abort, so the stage stops there.
                if (!ring.push(Piece{Piece::Kind::Data, buffer, step.bytes, decoder->consumed(), 0, {}}, false)) return;
            } else {
                pool.release(buffer);
            }
            using Status = streams::StreamDecoder::Step::Status;
            if (step.status == Status::Data) continue;
            if (step.status == Status::Damaged)
                ring.push(Piece{Piece::Kind::Damaged, -1, 0, decoder->consumed(), 0, step.problem}, false);
            if (step.status == Status::ReadFailed)
                ring.push(Piece{Piece::Kind::Unreadable, -1, 0, decoder->consumed(), step.error, {}}, false);
            ring.finish();
            return;
        }
    } catch (...) {
        failed = true;
        ring.abort();
    }
}

RunOutcome PackedRestoreLoop::run() {
    const RunShape& shape = job_.shape;
    BufferPool pool(kPieces, kPieceBytes);
    // Two slots beyond the buffer count let bufferless end pieces find room even while every
    // buffer is queued.
    OrderedRing<Piece> ring(kPieces + 2);
    std::atomic<bool> decoderFailed{false};
    StageThreads stages([&] {
        ring.abort();
        pool.abort();
    });
    stages.start([&] { unpackAll(ring, pool, decoderFailed); });

    // Declared after the pool, so on any early return it is destroyed first and can still give
    // queued buffers back to the pool.
    OrderedHasher hasher(job_.shape.hash);
    std::uint64_t written = 0, unwritten = 0;
    // A disk whose writes fail here and there keeps the rest of the copy, and the rows name the
    // holes; one that is full, read-only or gone holds no copy.
    WriteBatcher batcher(*job_.destinationHandle, checkpoint_, [&](WriteEntry& entry, const platform::IoResult& result) {
        if (!result) {
            reporter_.logFailure("IDS_FAIL_TO_WRITE", config::kProductSection, entry.sector, result.error);
            // A failure that refuses every write ends the batch. Others count the bytes as
            // unwritten and the copy goes on.
            if (platform::refusesEveryWrite(result.error)) return false;
            unwritten += entry.length();
        }
        reporter_.noteReached(entry.offset + entry.length());
        reporter_.setPosition(entry.progressPosition);
        reporter_.progress(entry.progressPosition);
        // The buffer goes back only once its bytes are hashed, so the decoder cannot overwrite
        // them first.
        hasher.add(entry.hashed, [&pool, buffer = entry.releaseBuffer] { pool.release(buffer); });
        return true;
    });
    auto endedBy = [](WriteBatcher::Status status) {
        return status == WriteBatcher::Status::Stopped ? RunOutcome::Stopped : RunOutcome::DestinationFailed;
    };
    // Everything before the end is written first.
    auto endWith = [&](RunOutcome outcome) {
        if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
        return outcome;
    };
    // At least 1, so the sector number below never divides by zero.
    const std::uint64_t bytesPerSector = std::max<std::uint64_t>(1, shape.bytesPerSector);
    while (Piece* next = ring.front()) {
        // Moved out before pop frees the slot for the stage.
        Piece piece = std::move(*next);
        ring.pop();
        if (piece.kind == Piece::Kind::Unreadable) {
            // The flush comes first, so rows for earlier failed writes precede this failure's row.
            const RunOutcome outcome = endWith(RunOutcome::ExtractFailed);
            reporter_.logFailure("IDS_FAIL_TO_READ", config::kProductSection, piece.consumed, piece.readError);
            return outcome;
        }
        if (piece.kind == Piece::Kind::Damaged) {
            const RunOutcome outcome = endWith(RunOutcome::ExtractFailed);
            reporter_.literalMessage("The " + std::string(streams::packingName(shape.packing)) +
                                     " image cannot be unpacked past byte " + std::to_string(written) + " of its data: " +
                                     piece.problem + ".");
            return outcome;
        }
        // The min keeps the subtraction from wrapping. With dataBytes 10 MiB and 8 MiB written, a
        // 4 MiB piece exceeds the 2 MiB left.
        const bool pastRecorded = !shape.sizeUnknown && piece.bytes > shape.dataBytes - std::min(written, shape.dataBytes);
        if (piece.bytes > job_.destinationBytes - std::min(written, job_.destinationBytes) || pastRecorded) {
            pool.release(piece.buffer);
            // When both limits are passed, the recorded size decides the outcome.
            const RunOutcome outcome = endWith(pastRecorded ? RunOutcome::ExtractFailed : RunOutcome::PastDiskEnd);
            if (pastRecorded)
                reporter_.literalMessage("The image unpacks to more than the " + std::to_string(shape.dataBytes) +
                                         " bytes its container records.");
            return outcome;
        }
        WriteEntry entry;
        entry.offset = written;
        entry.borrowed = {pool.data(piece.buffer), piece.bytes};
        entry.hashed = entry.borrowed;
        // 8 MiB written with 512-byte sectors gives sector 16384, where a failed write of this
        // entry is logged.
        entry.sector = written / bytesPerSector;
        // Progress counts packed bytes consumed, not unpacked bytes written.
        entry.progressPosition = piece.consumed;
        entry.releaseBuffer = piece.buffer;
        written += piece.bytes;
        if (auto status = batcher.add(std::move(entry)); status != WriteBatcher::Status::Written) return endedBy(status);
    }
    if (auto status = batcher.flush(); status != WriteBatcher::Status::Written) return endedBy(status);
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    // The stage threw, so the run lacked memory or a thread.
    if (decoderFailed) return RunOutcome::OutOfResources;
    // A restore of nothing, or of less than the container records, gives no disk to complete.
    if (written == 0 || (!shape.sizeUnknown && written != shape.dataBytes)) {
        reporter_.literalMessage(written == 0 ? std::string("The image holds no data.")
                                              : "The image unpacks to " + std::to_string(written) + " bytes, not the " +
                                                    std::to_string(shape.dataBytes) + " its container records.");
        return RunOutcome::ExtractFailed;
    }
    // Only when every byte failed to write; a partial copy still completes.
    if (unwritten > 0 && unwritten == written) return RunOutcome::DestinationFailed;
    stages.endOnTheirOwn();
    reporter_.state().unpackedBytes = written;
    // Taken after the final flush, so every written piece has been queued before finish waits on
    // it.
    reporter_.state().summary.contentHash = hasher.finish();
    return RunOutcome::Completed;
}

}  // namespace vesk::engine
