#include "engine/PaddedLastSector.h"

#include <algorithm>

namespace vesk::engine {

platform::IoResult PaddedLastSector::readAt(std::uint64_t offset, std::span<std::byte> buffer) {
    const std::uint64_t held = offset >= heldBytes_ ? 0 : std::min<std::uint64_t>(buffer.size(), heldBytes_ - offset);
    if (held > 0) {
        if (auto read = file_->readAt(offset, buffer.first(static_cast<std::size_t>(held))); !read) return read;
    }
    // Past the padded sector there is nothing: that read fails as the file's would.
    if (held < buffer.size() && offset + buffer.size() > paddedBytes_)
        return file_->readAt(offset + held, buffer.subspan(static_cast<std::size_t>(held)));
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(held), buffer.end(), std::byte{0});
    return platform::IoResult::success();
}

}  // namespace vesk::engine
