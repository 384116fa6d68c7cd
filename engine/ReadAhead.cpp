#include "engine/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/AlignedBuffer.h"

namespace vesk::engine {

platform::IoResult ReadAhead::readAt(std::uint64_t position, std::span<std::byte> into) {
    if (into.empty()) return platform::IoResult::success();
    if (into.size() > windowBytes_) return file_.readAt(position, into);
    const bool inWindow = position >= start_ && position - start_ <= window_.size() &&
                          into.size() <= window_.size() - (position - start_);
    if (!inWindow) {
        // Windows start on a block boundary, so that a handle without the page cache reads them
        // straight from the storage.
        const std::uint64_t start = position / platform::kDirectIoAlignment * platform::kDirectIoAlignment;
        const std::uint64_t left = fileSize_ - std::min(start, fileSize_);
        const std::uint64_t length = std::min<std::uint64_t>(windowBytes_ + platform::kDirectIoAlignment, left);
        if (length < (position - start) + into.size()) return platform::IoResult::failure(platform::IoResult::kShortTransfer);
        window_.resize(length);
        if (auto result = file_.readAt(start, window_); !result) {
            window_.clear();
            return result;
        }
        start_ = start;
    }
    std::memcpy(into.data(), window_.data() + (position - start_), into.size());
    return platform::IoResult::success();
}

platform::IoResult ReadAhead::writeAt(std::uint64_t, std::span<const std::byte>) {
    return platform::IoResult::failure(EBADF);
}

platform::IoResult ReadAhead::size(std::uint64_t& bytes) {
    bytes = fileSize_;
    return platform::IoResult::success();
}

}  // namespace vesk::engine
