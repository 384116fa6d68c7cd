#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/ImageFacts.h"
#include "engine/UnreadRanges.h"
#include "platform/AlignedBuffer.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

// Any byte of an image's data, raw or compressed, without restoring it. A compressed image is
// indexed once, by the walk over its records' headers (nothing is inflated for it); a read then
// inflates only the records it touches, kept in a cache of at most `cacheBytes`, and a run of
// sequential reads has the next records inflated ahead of it on a thread of its own.
//
// Reads fail with EIO, never zeros, where the data are not known: a record that does not unpack
// to its declared size with its CRC, the records after one whose header is damaged (the walk
// cannot find them), and the ranges the image's map marks as never read from the source.
//
// readAt may be called from many threads at once; it serves exactly the data bytes, so a read
// must lie within size(). Writing fails with EROFS.
class ImageReader final : public platform::IoHandle {
public:
    struct Options {
        std::uint64_t cacheBytes = 64u << 20;
        unsigned readAheadRecords = 2;
    };

    struct Opened {
        std::unique_ptr<ImageReader> reader;
        // Why it could not be opened; `error` is the errno when the file could not be read.
        std::string problem;
        int error = 0;
    };

    // The image at `path`, with the map beside it (`path`.map) when there is one.
    static Opened open(const std::string& path, const Options& options);
    static Opened open(const std::string& path) { return open(path, Options{}); }
    static Opened open(std::unique_ptr<platform::IoHandle> image, UnreadRanges unread, const Options& options);

    ~ImageReader() override;
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override;
    platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override;
    platform::IoResult size(std::uint64_t& bytes) override;
    platform::IoResult flush() override { return platform::IoResult::success(); }

    std::uint64_t dataBytes() const { return dataBytes_; }
    const ImageFacts& facts() const { return facts_; }
    const UnreadRanges& unread() const { return unread_; }
    // The most inflated data the cache held at once.
    std::uint64_t peakCachedBytes() const;

private:
    struct Record {
        std::uint64_t position;  // of its length field
        std::uint64_t dataOffset;
        std::uint64_t dataBytes;
    };
    using Unit = std::shared_ptr<const platform::ByteBuffer>;

    ImageReader(std::unique_ptr<platform::IoHandle> image, ImageFacts facts, std::vector<Record> records,
                std::uint64_t dataBytes, UnreadRanges unread, const Options& options);

    // Index of the record holding data byte `offset`; records_.size() when no indexed one does.
    std::size_t recordAt(std::uint64_t offset) const;
    // The record's data, from the cache or inflated now; null when it does not unpack.
    Unit unitOf(std::size_t record);
    Unit inflate(std::size_t record);
    void keep(std::size_t record, const Unit& unit);
    void readAheadLoop();

    std::unique_ptr<platform::IoHandle> image_;
    ImageFacts facts_;
    std::vector<Record> records_;  // by data offset, contiguous from 0
    std::uint64_t dataBytes_;
    UnreadRanges unread_;
    Options options_;

    mutable std::mutex mutex_;
    // Least recently used at the front. Units handed out stay alive while a reader copies from
    // them, so memory may pass the budget by one unit per reading thread for that moment.
    std::list<std::pair<std::size_t, Unit>> cache_;
    std::unordered_map<std::size_t, std::list<std::pair<std::size_t, Unit>>::iterator> cached_;
    std::uint64_t cachedBytes_ = 0;
    std::uint64_t peakCachedBytes_ = 0;
    std::uint64_t lastReadEnd_ = UINT64_MAX;
    std::size_t readAheadFrom_ = 0;  // records [from, to) are wanted ahead
    std::size_t readAheadTo_ = 0;
    bool stopping_ = false;
    std::condition_variable wanted_;
    std::thread readAhead_;  // last: started when everything it uses is there
};

}  // namespace vesk::engine
