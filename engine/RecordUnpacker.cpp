#include "engine/RecordUnpacker.h"

#include <algorithm>

#include "engine/ImageFormat.h"
#include "engine/ZeroBytes.h"

namespace vesk::engine {

RecordUnpacker::Unpacked RecordUnpacker::unpack(std::span<const std::byte> archive, std::size_t maxBytes,
                                                platform::ByteBuffer& out) {
    const auto beforePlace = archiveBeforePlace(archive);
    if (beforePlace) {
        for (const KnownZeros& zeros : known_) {
            if (zeros.zeroBytes <= maxBytes && std::ranges::equal(zeros.archive, *beforePlace)) {
                out = platform::ByteBuffer();
                return {true, zeros.zeroBytes};
            }
        }
    }
    if (!extractChunk(archive, maxBytes, out)) return {};
    if (out.empty() || !allZero(out)) return {true, 0};
    const std::size_t zeroBytes = out.size();
    out = platform::ByteBuffer();
    if (beforePlace && known_.size() < kMostKnown)
        known_.push_back({std::vector<std::byte>(beforePlace->begin(), beforePlace->end()), zeroBytes});
    return {true, zeroBytes};
}

}  // namespace vesk::engine
