/*
 * Presents an image file as a read-only disk of its data bytes. open walks the image once through
 * readImageFacts, noting for each compressed record its file position, disk offset and length, and
 * loads the optional ".map" of ranges never read from the source. readAt serves a raw image
 * straight from the file after the header, and a compressed one by finding records with recordAt
 * and inflating them through unitOf into a byte-bounded cache guarded by mutex_. A sequential read
 * hands a window of following records to a read-ahead thread, which fills the same cache; the
 * destructor stops and joins that thread.
 */
#include "engine/ImageReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/Limits.h"
#include "platform/Folders.h"
#include "platform/ImageFile.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"

namespace vesk::engine {

ImageReader::Opened ImageReader::open(const std::string& path, const Options& options) {
    auto image = platform::openImageFile(path);
    if (!image) return {nullptr, "cannot open " + path + ": " + platform::describeError(errno), errno};
    UnreadRanges unread;
    const std::string mapPath = path + ".map";
    const std::string mapText = platform::readSmallTextFile(mapPath);
    // An empty text may mean no map or an empty one; canOpenForReading tells them apart, so an
    // existing map is always parsed, and one that fails to parse stops the open instead of being
    // ignored.
    if (!mapText.empty() || platform::canOpenForReading(mapPath)) {
        std::string why;
        auto parsed = UnreadRanges::fromMapfile(mapText, &why);
        if (!parsed) return {nullptr, "the map " + mapPath + " cannot be read as a mapfile: " + why, 0};
        unread = std::move(*parsed);
    }
    return open(std::move(image), std::move(unread), options);
}

ImageReader::Opened ImageReader::open(std::unique_ptr<platform::IoHandle> image, UnreadRanges unread,
                                      const Options& options) {
    std::vector<Record> records;
    std::optional<std::uint64_t> stated;
    // Records arrive in walk order, which recordAt's binary search relies on being ascending by
    // data offset; stated takes the image size from the first walked record.
    ImageFacts facts = readImageFacts(*image, [&](const WalkedRecord& walked) {
        records.push_back({walked.position, walked.dataOffset, walked.dataBytes});
        if (!stated) stated = walked.statedDataBytes;
    });
    if (facts.readError != 0)
        return {nullptr, "cannot read the image: " + platform::describeError(facts.readError), facts.readError};
    if (facts.tooShort || facts.kind == ImageKind::Unknown) return {nullptr, "this file is not an image of this program", 0};
    // Past damage that hides where the records lie, the data the records state are still there
    // to be asked for: those reads fail rather than the disk seeming shorter.
    const std::uint64_t dataBytes = facts.kind == ImageKind::Raw ? facts.dataBytes : stated.value_or(facts.dataBytes);
    // A zero-length disk could serve no read at all, so it is refused here.
    if (dataBytes == 0) return {nullptr, "the image holds no data", 0};
    return {std::unique_ptr<ImageReader>(
                new ImageReader(std::move(image), std::move(facts), std::move(records), dataBytes, std::move(unread), options)),
            {}, 0};
}

ImageReader::ImageReader(std::unique_ptr<platform::IoHandle> image, ImageFacts facts, std::vector<Record> records,
                         std::uint64_t dataBytes, UnreadRanges unread, const Options& options)
    : image_(std::move(image)),
      facts_(std::move(facts)),
      records_(std::move(records)),
      dataBytes_(dataBytes),
      unread_(std::move(unread)),
      options_(options) {
    // A budget below one unit would keep nothing and inflate every record once per read.
    options_.cacheBytes = std::max(options_.cacheBytes, kMaxUnitBytes);
    // Only compressed images gain from read-ahead: raw reads cost one file read and inflate
    // nothing.
    if (facts_.kind == ImageKind::Compressed && options_.readAheadRecords > 0)
        readAhead_ = std::thread([this] { readAheadLoop(); });
}

// stopping_ is set under the lock so the read-ahead thread's wait predicate cannot miss it, and
// the join must finish before image_ and the cache it uses are destroyed.
ImageReader::~ImageReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    if (readAhead_.joinable()) readAhead_.join();
}

platform::IoResult ImageReader::writeAt(std::uint64_t, std::span<const std::byte>) {
    return platform::IoResult::failure(EROFS);
}

platform::IoResult ImageReader::size(std::uint64_t& bytes) {
    bytes = dataBytes_;
    return platform::IoResult::success();
}

std::uint64_t ImageReader::peakCachedBytes() const {
    std::lock_guard lock(mutex_);
    return peakCachedBytes_;
}

// Example: records at offsets 0 and 65536, each 65536 bytes long; offset 70000 makes upper_bound
// return end, prev gives index 1, and 70000 - 65536 = 4464 < 65536 selects it. An offset before
// the first record or in a gap returns records_.size(), meaning no record holds it.
std::size_t ImageReader::recordAt(std::uint64_t offset) const {
    auto after = std::upper_bound(records_.begin(), records_.end(), offset,
                                  [](std::uint64_t at, const Record& record) { return at < record.dataOffset; });
    if (after == records_.begin()) return records_.size();
    const auto index = static_cast<std::size_t>(std::prev(after) - records_.begin());
    const Record& record = records_[index];
    return offset - record.dataOffset < record.dataBytes ? index : records_.size();
}

// Rereads and inflates the record from the file every time; any read failure, damage, CRC failure
// or wrong length yields null, which callers turn into EIO.
ImageReader::Unit ImageReader::inflate(std::size_t index) {
    const Record& record = records_[index];
    ChunkRecordRead read = readChunkRecord(*image_, record.position, facts_.fileBytes, kMaxRecordArchiveBytes);
    if (read.status != ChunkRecordRead::Status::Ok) return nullptr;
    auto data = std::make_shared<platform::ByteBuffer>();
    // More or less than its directory declared is damage as much as a wrong CRC.
    if (!extractChunk(read.archive, static_cast<std::size_t>(record.dataBytes), *data) || data->size() != record.dataBytes)
        return nullptr;
    return data;
}

// cache_ runs from least to most recently used and cached_ maps a record index to its list node;
// eviction drops from the front until the byte budget holds again, possibly including the unit
// just added.
void ImageReader::keep(std::size_t index, const Unit& unit) {
    // Called with mutex_ held.
    if (cached_.contains(index)) return;
    cache_.emplace_back(index, unit);
    cached_[index] = std::prev(cache_.end());
    cachedBytes_ += unit->size();
    while (cachedBytes_ > options_.cacheBytes && !cache_.empty()) {
        cachedBytes_ -= cache_.front().second->size();
        cached_.erase(cache_.front().first);
        cache_.pop_front();
    }
    peakCachedBytes_ = std::max(peakCachedBytes_, cachedBytes_);
}

ImageReader::Unit ImageReader::unitOf(std::size_t index) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = cached_.find(index); found != cached_.end()) {
            // splice moves the hit to the most-recent end without invalidating the iterator stored
            // in cached_.
            cache_.splice(cache_.end(), cache_, found->second);
            return found->second->second;
        }
    }
    // Inflated without the lock, so that readers of other records go on meanwhile; two readers
    // of one record may both inflate it, and the first one kept wins.
    Unit unit = inflate(index);
    if (unit) {
        std::lock_guard lock(mutex_);
        keep(index, unit);
    }
    return unit;
}

platform::IoResult ImageReader::readAt(std::uint64_t offset, std::span<std::byte> buffer) {
    if (buffer.empty()) return platform::IoResult::success();
    // Written as a subtraction so that offset + size cannot overflow.
    if (offset > dataBytes_ || buffer.size() > dataBytes_ - offset) return platform::IoResult::failure(EINVAL);
    // A read that touches any unread byte fails whole rather than returning partial data.
    if (unread_.touches(offset, buffer.size())) return platform::IoResult::failure(EIO);
    if (facts_.kind == ImageKind::Raw) return image_->readAt(kImageHeaderBytes + offset, buffer);

    std::size_t lastRecord = records_.size();
    for (std::uint64_t done = 0; done < buffer.size();) {
        const std::uint64_t at = offset + done;
        const std::size_t index = recordAt(at);
        if (index == records_.size()) return platform::IoResult::failure(EIO);
        Unit unit = unitOf(index);
        if (!unit) return platform::IoResult::failure(EIO);
        const std::uint64_t within = at - records_[index].dataOffset;
        // A read stops at the end of a unit and the loop continues in the next record; offset
        // 65000 for 1000 bytes with 65536-byte units copies 536 bytes, then 464 from record 1.
        const std::uint64_t count = std::min<std::uint64_t>(buffer.size() - done, unit->size() - within);
        std::memcpy(buffer.data() + done, unit->data() + within, count);
        done += count;
        lastRecord = index;
    }
    {
        std::lock_guard lock(mutex_);
        // Only a read starting where the previous one ended counts as sequential; it replaces any
        // pending window with the next readAheadRecords records after the last one touched.
        const bool sequential = offset == lastReadEnd_;
        lastReadEnd_ = offset + buffer.size();
        if (!sequential || options_.readAheadRecords == 0) return platform::IoResult::success();
        readAheadFrom_ = lastRecord + 1;
        readAheadTo_ = std::min(records_.size(), lastRecord + 1 + options_.readAheadRecords);
    }
    wanted_.notify_one();
    return platform::IoResult::success();
}

// Takes one index at a time and skips cached ones; inflating with the lock released lets readers
// go on, and a failed inflate is simply dropped so the reader later meets it as EIO.
void ImageReader::readAheadLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wanted_.wait(lock, [&] { return stopping_ || readAheadFrom_ < readAheadTo_; });
        if (stopping_) return;
        const std::size_t index = readAheadFrom_++;
        if (cached_.contains(index)) continue;
        lock.unlock();
        Unit unit = inflate(index);
        lock.lock();
        if (unit) keep(index, unit);
    }
}

}  // namespace vesk::engine
