#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/IoHandle.h"
#include "streams/Packing.h"

namespace vesk::streams {

// A packed image unpacked front to back as it is read; nothing is held beyond the decoder's own
// window and one input buffer. Reading is strictly sequential: a decoder cannot go back.
class StreamDecoder {
public:
    struct Step {
        enum class Status { Data, End, Damaged, ReadFailed } status = Status::Data;
        // Bytes put into the caller's buffer; the buffer is filled whole unless the stream ended
        // or failed in it.
        std::size_t bytes = 0;
        int error = 0;        // ReadFailed: the errno of the file's read
        std::string problem;  // Damaged: what is wrong, in one English line
    };

    virtual ~StreamDecoder() = default;

    Step read(std::span<std::byte> out);
    // Bytes of the packed file taken in so far: the run's progress.
    std::uint64_t consumed() const { return position_ - (inputEnd_ - inputAt_); }

protected:
    StreamDecoder(platform::IoHandle& file, std::uint64_t fileBytes);

    // Unpacks from the input window into `out`: how much each took, or Damaged. `inputEnded`: no
    // byte of the file remains after the window.
    struct Unpacked {
        std::size_t taken = 0;
        std::size_t given = 0;
        bool streamEnd = false;  // the packed data end here: nothing more may follow
        std::string problem;
    };
    virtual Unpacked unpack(std::span<const std::byte> in, std::span<std::byte> out, bool inputEnded) = 0;

private:
    bool refill(Step& step);

    platform::IoHandle& file_;
    std::uint64_t fileBytes_;
    std::uint64_t position_ = 0;  // of the file, after the input window
    std::vector<std::byte> input_;
    std::size_t inputAt_ = 0;
    std::size_t inputEnd_ = 0;
    bool ended_ = false;
};

// A decoder for `packing` over `file`; `threads` for the packings that unpack in parallel (xz
// blocks). Null, with the reason, when the library refuses to start one.
std::unique_ptr<StreamDecoder> openDecoder(Packing packing, platform::IoHandle& file, std::uint64_t fileBytes,
                                           unsigned threads, std::string* problem = nullptr);

}  // namespace vesk::streams
