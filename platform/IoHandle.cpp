/*
 * Default forms of the optional IoHandle operations, for handles that have no faster way.
 */
#include "platform/IoHandle.h"

#include <cerrno>

namespace vesk::platform {

IoResult IoHandle::writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces) {
    for (const iovec& piece : pieces) {
        std::span<const std::byte> data(static_cast<const std::byte*>(piece.iov_base), piece.iov_len);
        // One writeAt per piece, each at the offset after the previous; a failure returns at once,
        // leaving earlier pieces written.
        IoResult result = writeAt(offset, data);
        if (!result) return result;
        offset += piece.iov_len;
    }
    return IoResult::success();
}

IoResult IoHandle::zeroAt(std::uint64_t, std::uint64_t) { return IoResult::failure(EOPNOTSUPP); }

}  // namespace vesk::platform
