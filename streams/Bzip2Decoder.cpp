/*
 * Wraps libbzip2 as a StreamDecoder. openBzip2Decoder builds one and starts the library's state,
 * and unpack then feeds each input window through BZ2_bzDecompress. When a stream ends before the
 * file does, the state is torn down and started again on the next call, so concatenated streams
 * come out as one run of data.
 */
#include <bzlib.h>

#include <algorithm>

#include "streams/Decoders.h"

namespace vesk::streams {
namespace {

// Streams may follow one another (as pbzip2 and concatenated files make them); each checks its
// own CRCs.
class Bzip2Decoder final : public StreamDecoder {
public:
    Bzip2Decoder(platform::IoHandle& file, std::uint64_t fileBytes) : StreamDecoder(file, fileBytes) {}
    ~Bzip2Decoder() override {
        if (started_) BZ2_bzDecompressEnd(&stream_);
    }

    bool start(std::string* problem) {
        // Both zeros ask for no verbosity and the normal, not the small-memory, decompression.
        started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        if (!started_ && problem) *problem = "the bzip2 decoder could not start";
        return started_;
    }

private:
    Unpacked unpack(std::span<const std::byte> in, std::span<std::byte> out, bool inputEnded) override {
        Unpacked result;
        // Set by a stream end that left file bytes behind; the restart waits until this call so
        // the caller first gets the ended call's taken and given counts.
        if (streamEnded_) {
            // Another stream follows.
            BZ2_bzDecompressEnd(&stream_);
            started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
            if (!started_) {
                result.problem = "the bzip2 decoder could not start";
                return result;
            }
            streamEnded_ = false;
        }
        // bz_stream counts in unsigned int, so each call sees at most 1 GiB of input and of
        // output, and the rest is left to later calls.
        const std::size_t inSlice = std::min<std::size_t>(in.size(), 1u << 30);
        const std::size_t outSlice = std::min<std::size_t>(out.size(), 1u << 30);
        stream_.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
        stream_.avail_in = static_cast<unsigned>(inSlice);
        stream_.next_out = reinterpret_cast<char*>(out.data());
        stream_.avail_out = static_cast<unsigned>(outSlice);
        const int status = BZ2_bzDecompress(&stream_);
        result.taken = inSlice - stream_.avail_in;
        result.given = outSlice - stream_.avail_out;
        if (status == BZ_STREAM_END) {
            // Only an end that took the last byte of the whole file ends the data; an end with
            // input still left means another stream follows.
            if (inputEnded && result.taken == in.size()) result.streamEnd = true;
            else streamEnded_ = true;
        } else if (status != BZ_OK) {
            result.problem = status == BZ_MEM_ERROR ? "the bzip2 decoder ran out of memory"
                                                    : "the bzip2 data are damaged (" + std::to_string(status) + ")";
        }
        return result;
    }

    bz_stream stream_{};
    bool started_ = false;
    bool streamEnded_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> openBzip2Decoder(platform::IoHandle& file, std::uint64_t fileBytes, std::string* problem) {
    auto decoder = std::make_unique<Bzip2Decoder>(file, fileBytes);
    if (!decoder->start(problem)) return nullptr;
    return decoder;
}

}  // namespace vesk::streams
