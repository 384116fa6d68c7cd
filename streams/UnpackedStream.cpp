/*
 * Serves a decoder's output as a read-only disk of dataBytes_. readAt checks that each read
 * follows the one before and fills the buffer from the decoder. It turns every decoder failure or
 * shortfall into an errno, keeping the first reason in problem_. countUnpackedBytes runs a decoder
 * to its end to learn a size the file does not record.
 */
#include "streams/UnpackedStream.h"

#include <cerrno>
#include <vector>

#include "platform/SystemText.h"

namespace vesk::streams {

platform::IoResult UnpackedStream::fail(int error, std::string problem) {
    // Only the first reason is kept; later failures return their errno without replacing it.
    if (problem_.empty()) problem_ = std::move(problem);
    return platform::IoResult::failure(error);
}

platform::IoResult UnpackedStream::readAt(std::uint64_t offset, std::span<std::byte> buffer) {
    if (buffer.empty()) return platform::IoResult::success();
    // After any failure, every later nonempty read fails with EIO without touching the decoder.
    if (!problem_.empty()) return platform::IoResult::failure(EIO);
    if (offset != position_) return fail(ESPIPE, "the packed image can only be read front to back");
    // Reads past dataBytes_ are refused before decoding; subtracting avoids the overflow that
    // offset + size could have.
    if (offset > dataBytes_ || buffer.size() > dataBytes_ - offset) return platform::IoResult::failure(EINVAL);
    const StreamDecoder::Step step = decoder_->read(buffer);
    using Status = StreamDecoder::Step::Status;
    if (step.status == Status::ReadFailed)
        return fail(step.error, "the packed image cannot be read: " + platform::describeError(step.error));
    if (step.status == Status::Damaged) return fail(EIO, step.problem);
    if (step.bytes < buffer.size())
        return fail(EIO, "the packed image ends after " + std::to_string(position_ + step.bytes) + " of its " +
                             std::to_string(dataBytes_) + " bytes");
    position_ += step.bytes;
    // The last read must also find the end: more data than counted would be left out unseen.
    if (position_ == dataBytes_) {
        std::byte probe[1];
        const StreamDecoder::Step after = decoder_->read(probe);
        if (after.status != Status::End || after.bytes != 0)
            return fail(EIO, after.status == Status::Damaged ? after.problem
                                                             : "the packed image holds more than its recorded size");
    }
    return platform::IoResult::success();
}

std::optional<std::uint64_t> countUnpackedBytes(Packing packing, platform::IoHandle& file, std::uint64_t fileBytes,
                                                unsigned threads, std::string& problem) {
    auto decoder = openDecoder(packing, file, fileBytes, threads, &problem);
    if (!decoder) return std::nullopt;
    std::vector<std::byte> buffer(4u << 20);
    std::uint64_t total = 0;
    while (true) {
        const StreamDecoder::Step step = decoder->read(buffer);
        // Bytes are added before the status is checked, so the bytes of the step that reports End
        // are counted too.
        total += step.bytes;
        using Status = StreamDecoder::Step::Status;
        if (step.status == Status::End) return total;
        if (step.status == Status::Damaged) {
            problem = step.problem;
            return std::nullopt;
        }
        if (step.status == Status::ReadFailed) {
            problem = "cannot read it: " + platform::describeError(step.error);
            return std::nullopt;
        }
    }
}

}  // namespace vesk::streams
