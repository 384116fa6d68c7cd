#include <zstd.h>

#include "streams/Decoders.h"

namespace vesk::streams {
namespace {

// Frames, and skippable frames, may follow one another; the data end only where a frame does.
class ZstdDecoder final : public StreamDecoder {
public:
    ZstdDecoder(platform::IoHandle& file, std::uint64_t fileBytes) : StreamDecoder(file, fileBytes) {}
    ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

    bool start(std::string* problem) {
        context_ = ZSTD_createDCtx();
        // Windows up to 2 GiB, as zstd --long=31 writes them; the default stops at 128 MiB.
        if (context_ != nullptr) ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, 31);
        if (context_ == nullptr && problem) *problem = "the zstd decoder could not start";
        return context_ != nullptr;
    }

private:
    Unpacked unpack(std::span<const std::byte> in, std::span<std::byte> out, bool inputEnded) override {
        Unpacked result;
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const std::size_t status = ZSTD_decompressStream(context_, &output, &input);
        result.taken = input.pos;
        result.given = output.pos;
        if (ZSTD_isError(status)) {
            result.problem = std::string("the zstd data are damaged: ") + ZSTD_getErrorName(status);
            return result;
        }
        // A call that moved nothing says nothing new of the frame (after its end it asks for the next one).
        if (input.pos > 0 || output.pos > 0) frameEnded_ = status == 0;
        // Everything is in, taken and flushed, and the last frame is whole.
        if (inputEnded && input.pos == in.size() && frameEnded_ && output.pos < out.size()) result.streamEnd = true;
        return result;
    }

    ZSTD_DCtx* context_ = nullptr;
    bool frameEnded_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> openZstdDecoder(platform::IoHandle& file, std::uint64_t fileBytes, std::string* problem) {
    auto decoder = std::make_unique<ZstdDecoder>(file, fileBytes);
    if (!decoder->start(problem)) return nullptr;
    return decoder;
}

}  // namespace vesk::streams
