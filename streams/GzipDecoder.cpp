#include <zlib.h>

#include "streams/Decoders.h"

namespace vesk::streams {
namespace {

// zlib checks each member's CRC-32 and its size field as it ends, so a member whose size field
// lies fails there. Members may follow one another (as pigz and concatenated files make them).
class GzipDecoder final : public StreamDecoder {
public:
    GzipDecoder(platform::IoHandle& file, std::uint64_t fileBytes) : StreamDecoder(file, fileBytes) {}
    ~GzipDecoder() override {
        if (started_) inflateEnd(&stream_);
    }

    bool start(std::string* problem) {
        // 16: the gzip wrapper only, with its checks.
        started_ = inflateInit2(&stream_, 15 + 16) == Z_OK;
        if (!started_ && problem) *problem = "zlib could not start";
        return started_;
    }

private:
    Unpacked unpack(std::span<const std::byte> in, std::span<std::byte> out, bool inputEnded) override {
        Unpacked result;
        std::size_t taken = 0, given = 0;
        // zlib counts in uInt: large spans go in slices.
        while (true) {
            const std::size_t inSlice = std::min<std::size_t>(in.size() - taken, 1u << 30);
            const std::size_t outSlice = std::min<std::size_t>(out.size() - given, 1u << 30);
            if (outSlice == 0 || (inSlice == 0 && !memberEnded_)) break;
            if (memberEnded_) {
                // Another member follows.
                inflateReset(&stream_);
                memberEnded_ = false;
                if (inSlice == 0) break;
            }
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data() + taken));
            stream_.avail_in = static_cast<uInt>(inSlice);
            stream_.next_out = reinterpret_cast<Bytef*>(out.data() + given);
            stream_.avail_out = static_cast<uInt>(outSlice);
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t tookNow = inSlice - stream_.avail_in, gaveNow = outSlice - stream_.avail_out;
            taken += tookNow;
            given += gaveNow;
            if (status == Z_STREAM_END) {
                if (inputEnded && taken == in.size()) {
                    result.streamEnd = true;
                    break;
                }
                memberEnded_ = true;
                continue;
            }
            if (status == Z_BUF_ERROR || (tookNow == 0 && gaveNow == 0)) break;
            if (status != Z_OK) {
                result.problem = std::string("the gzip data are damaged: ") + (stream_.msg ? stream_.msg : "zlib error");
                break;
            }
        }
        result.taken = taken;
        result.given = given;
        return result;
    }

    z_stream stream_{};
    bool started_ = false;
    bool memberEnded_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> openGzipDecoder(platform::IoHandle& file, std::uint64_t fileBytes, std::string* problem) {
    auto decoder = std::make_unique<GzipDecoder>(file, fileBytes);
    if (!decoder->start(problem)) return nullptr;
    return decoder;
}

}  // namespace vesk::streams
