#include <lzma.h>

#include <algorithm>

#include "streams/Decoders.h"

namespace vesk::streams {
namespace {

std::string lzmaProblem(lzma_ret status) {
    switch (status) {
        case LZMA_MEM_ERROR: return "the xz decoder ran out of memory";
        case LZMA_MEMLIMIT_ERROR: return "the xz data need more memory than allowed";
        case LZMA_FORMAT_ERROR: return "the xz data are damaged: not an xz stream";
        case LZMA_OPTIONS_ERROR: return "the xz data use options this decoder does not know";
        case LZMA_DATA_ERROR: return "the xz data are damaged";
        case LZMA_BUF_ERROR: return "the xz data end before their stream does (the file is cut short)";
        default: return "the xz decoder failed (" + std::to_string(static_cast<int>(status)) + ")";
    }
}

// Blocks that record their sizes (xz -T makes such blocks) are unpacked on `threads` threads;
// a stream of one block is unpacked on one. Concatenated streams follow one another.
class XzDecoder final : public StreamDecoder {
public:
    XzDecoder(platform::IoHandle& file, std::uint64_t fileBytes) : StreamDecoder(file, fileBytes) {}
    ~XzDecoder() override { lzma_end(&stream_); }

    bool start(unsigned threads, std::string* problem) {
        lzma_mt options{};
        options.flags = LZMA_CONCATENATED;
        options.threads = std::max(1u, threads);
        options.timeout = 0;
        // Room for the threads' blocks; past it the decoder goes on in one thread, not fails.
        options.memlimit_threading = std::uint64_t{1} << 30;
        options.memlimit_stop = UINT64_MAX;
        const lzma_ret status = lzma_stream_decoder_mt(&stream_, &options);
        if (status != LZMA_OK && problem) *problem = lzmaProblem(status);
        return status == LZMA_OK;
    }

private:
    Unpacked unpack(std::span<const std::byte> in, std::span<std::byte> out, bool inputEnded) override {
        Unpacked result;
        stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        stream_.avail_in = in.size();
        stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        stream_.avail_out = out.size();
        // FINISH only once the whole file is in: it tells the decoder that nothing follows.
        const lzma_ret status = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
        result.taken = in.size() - stream_.avail_in;
        result.given = out.size() - stream_.avail_out;
        if (status == LZMA_STREAM_END) result.streamEnd = true;
        else if (status != LZMA_OK && !(status == LZMA_BUF_ERROR && !inputEnded)) result.problem = lzmaProblem(status);
        return result;
    }

    lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<StreamDecoder> openXzDecoder(platform::IoHandle& file, std::uint64_t fileBytes, unsigned threads,
                                             std::string* problem) {
    auto decoder = std::make_unique<XzDecoder>(file, fileBytes);
    if (!decoder->start(threads, problem)) return nullptr;
    return decoder;
}

}  // namespace vesk::streams
