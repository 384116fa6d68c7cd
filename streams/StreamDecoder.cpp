/*
 * Drives a packing's unpack over a file through one 1 MiB input window. read fills the caller's
 * buffer by calling unpack. It refills the window from the file when the window is empty or when
 * unpack moves nothing. It stops at the data's end, a read failure or damage. openDecoder picks
 * the decoder for a packing.
 */
#include "streams/StreamDecoder.h"

#include <algorithm>
#include <cstring>

namespace vesk::streams {
namespace {

constexpr std::size_t kInputBytes = 1u << 20;

}  // namespace

StreamDecoder::StreamDecoder(platform::IoHandle& file, std::uint64_t fileBytes)
    : file_(file), fileBytes_(fileBytes), input_(kInputBytes) {}

// Moves what the decoder has not taken to the front and reads after it.
bool StreamDecoder::refill(Step& step) {
    // Untaken bytes move to the front so the free room always lies after inputEnd_.
    if (inputAt_ > 0) {
        std::memmove(input_.data(), input_.data() + inputAt_, inputEnd_ - inputAt_);
        inputEnd_ -= inputAt_;
        inputAt_ = 0;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(input_.size() - inputEnd_, fileBytes_ - position_));
    // A full window or nothing left in the file is no failure; read decides whether a stalled end
    // means the data are cut short.
    if (count == 0) return true;
    if (auto read = file_.readAt(position_, {input_.data() + inputEnd_, count}); !read) {
        step.status = Step::Status::ReadFailed;
        step.error = read.error;
        return false;
    }
    inputEnd_ += count;
    position_ += count;
    return true;
}

StreamDecoder::Step StreamDecoder::read(std::span<std::byte> out) {
    Step step;
    while (step.bytes < out.size() && !ended_) {
        if (inputAt_ == inputEnd_ && !refill(step)) return step;
        const bool inputEnded = position_ >= fileBytes_;
        Unpacked unpacked;
        try {
            // Each call sees only the window's untaken bytes and the unfilled tail of out.
            unpacked = unpack({input_.data() + inputAt_, inputEnd_ - inputAt_}, out.subspan(step.bytes), inputEnded);
        } catch (...) {
            unpacked.problem = "the decoder ran out of memory";
        }
        if (!unpacked.problem.empty()) {
            step.status = Step::Status::Damaged;
            step.problem = std::move(unpacked.problem);
            return step;
        }
        inputAt_ += unpacked.taken;
        step.bytes += unpacked.given;
        if (unpacked.streamEnd) {
            ended_ = true;
            break;
        }
        // Any progress loops back; the window is refilled only when it runs dry or a call moves
        // nothing.
        if (unpacked.taken != 0 || unpacked.given != 0) continue;
        // No progress: the decoder wants input that is not there.
        if (inputEnded && inputAt_ == inputEnd_) {
            step.status = Step::Status::Damaged;
            step.problem = "the packed data end before their stream does (the file is cut short)";
            return step;
        }
        // Bytes remain in the file, so unpack needs more than the window holds and refill tops it
        // up after what is left.
        if (!refill(step)) return step;
    }
    // End comes only on a step that left the buffer short. A stream that ends exactly as the
    // buffer fills returns Data, and the next read returns End with 0 bytes.
    if (ended_ && step.bytes < out.size()) step.status = Step::Status::End;
    return step;
}

}  // namespace vesk::streams

#include "streams/Decoders.h"

namespace vesk::streams {

std::unique_ptr<StreamDecoder> openDecoder(Packing packing, platform::IoHandle& file, std::uint64_t fileBytes,
                                           unsigned threads, std::string* problem) {
    switch (packing) {
        case Packing::Gzip: return openGzipDecoder(file, fileBytes, problem);
        case Packing::Xz: return openXzDecoder(file, fileBytes, threads, problem);
        case Packing::Zstd: return openZstdDecoder(file, fileBytes, problem);
        case Packing::Bzip2: return openBzip2Decoder(file, fileBytes, problem);
        case Packing::None: break;
    }
    // None, or any value the switch does not list, gets no decoder.
    if (problem) *problem = "the data are not packed";
    return nullptr;
}

}  // namespace vesk::streams
