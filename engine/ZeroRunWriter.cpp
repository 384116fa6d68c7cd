#include "engine/ZeroRunWriter.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/ZeroBytes.h"

namespace vesk::engine {
namespace {

// The pieces of one gathered write, addressed by their offsets on the storage.
class GatheredBytes {
public:
    GatheredBytes(std::uint64_t offset, std::span<const iovec> pieces) : pieces_(pieces) {
        starts_.reserve(pieces.size() + 1);
        for (const iovec& piece : pieces) {
            starts_.push_back(offset);
            offset += piece.iov_len;
        }
        starts_.push_back(offset);
    }

    std::uint64_t begin() const { return starts_.front(); }
    std::uint64_t end() const { return starts_.back(); }

    // Calls `take` with each stretch of memory that holds [from, to), in order.
    template <typename Take>
    void forEachStretch(std::uint64_t from, std::uint64_t to, Take take) const {
        auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin()) - 1;
        for (; i < pieces_.size() && starts_[i] < to; ++i) {
            const std::uint64_t first = std::max(from, starts_[i]);
            const std::uint64_t last = std::min(to, starts_[i + 1]);
            if (first < last)
                take(static_cast<const std::byte*>(pieces_[i].iov_base) + (first - starts_[i]), last - first);
        }
    }

    bool zeros(std::uint64_t from, std::uint64_t to) const {
        bool zero = true;
        forEachStretch(from, to, [&](const std::byte* at, std::uint64_t bytes) {
            const std::span<const std::byte> stretch(at, static_cast<std::size_t>(bytes));
            zero = zero && (inSharedZeros(stretch) || allZero(stretch));
        });
        return zero;
    }

    std::vector<iovec> slice(std::uint64_t from, std::uint64_t to) const {
        std::vector<iovec> cut;
        forEachStretch(from, to, [&](const std::byte* at, std::uint64_t bytes) {
            cut.push_back({const_cast<std::byte*>(at), static_cast<std::size_t>(bytes)});
        });
        return cut;
    }

private:
    std::span<const iovec> pieces_;
    std::vector<std::uint64_t> starts_;  // of each piece, then the end
};

struct ByteRange {
    std::uint64_t from;
    std::uint64_t to;
};

// The runs of whole aligned zero blocks in the write, each at least the shortest worth zeroing.
// With `edges`, the partial blocks at the write's ends count as blocks too, and a run that
// starts or ends the write is kept however short: skipping it costs nothing.
std::vector<ByteRange> zeroRunsOf(const GatheredBytes& bytes, bool edges) {
    constexpr std::uint64_t kBlock = ZeroRunWriter::kBlockBytes;
    std::vector<ByteRange> runs;
    std::optional<std::uint64_t> runStart;
    std::uint64_t lookedTo = bytes.begin();
    auto close = [&](std::uint64_t at) {
        const bool kept = at - *runStart >= ZeroRunWriter::kShortestRun ||
                          (edges && (*runStart == bytes.begin() || at == bytes.end()));
        if (kept) runs.push_back({*runStart, at});
        runStart.reset();
    };
    auto look = [&](std::uint64_t from, std::uint64_t to) {
        lookedTo = to;
        if (!bytes.zeros(from, to)) {
            if (runStart) close(from);
        } else if (!runStart) {
            runStart = from;
        }
    };
    const std::uint64_t firstBlock = (bytes.begin() + kBlock - 1) / kBlock * kBlock;
    if (edges && firstBlock > bytes.begin()) look(bytes.begin(), std::min(firstBlock, bytes.end()));
    std::uint64_t block = firstBlock;
    for (; block + kBlock <= bytes.end(); block += kBlock) look(block, block + kBlock);
    if (edges && block < bytes.end() && block >= bytes.begin()) look(block, bytes.end());
    if (runStart) close(lookedTo);
    return runs;
}

}  // namespace

platform::IoResult ZeroRunWriter::writeAt(std::uint64_t offset, std::span<const std::byte> data) {
    const iovec piece{const_cast<std::byte*>(data.data()), data.size()};
    return writeGatherAt(offset, {&piece, 1});
}

platform::IoResult ZeroRunWriter::writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces) {
    if (!zeroing_) return storage_.writeGatherAt(offset, pieces);
    const GatheredBytes bytes(offset, pieces);
    const std::vector<ByteRange> runs = zeroRunsOf(bytes, fresh_);
    if (runs.empty()) return storage_.writeGatherAt(offset, pieces);
    std::uint64_t written = offset;
    for (const ByteRange& run : runs) {
        if (run.from > written) {
            if (auto result = storage_.writeGatherAt(written, bytes.slice(written, run.from)); !result) return result;
            written = run.from;
        }
        // A new file: the next write grows the file over this run.
        if (fresh_ && run.to < bytes.end()) {
            zeroedBytes_ += run.to - run.from;
            written = run.to;
            continue;
        }
        if (!storage_.zeroAt(run.from, run.to - run.from)) {
            // The storage cannot: this and everything after it is written as given.
            zeroing_ = false;
            break;
        }
        zeroedBytes_ += run.to - run.from;
        written = run.to;
    }
    if (written < bytes.end()) return storage_.writeGatherAt(written, bytes.slice(written, bytes.end()));
    return platform::IoResult::success();
}

}  // namespace vesk::engine
