#include "engine/WriteBatcher.h"

#include <sys/uio.h>

#include "engine/ChunkRecord.h"
#include "engine/Limits.h"

namespace vesk::engine {
namespace {
constexpr std::size_t kMaxGatheredEntries = 512;
}

WriteBatcher::WriteBatcher(platform::IoHandle& destination, Checkpoint& checkpoint, Report report)
    : destination_(destination), checkpoint_(checkpoint), report_(std::move(report)) {}

bool WriteBatcher::add(WriteEntry entry) {
    if (!entries_.empty()) {
        const WriteEntry& last = entries_.back();
        bool follows = last.offset + last.length() == entry.offset;
        if (!follows || gatheredBytes_ + entry.length() > kBatchBytes || entries_.size() >= kMaxGatheredEntries) {
            if (!flush()) return false;
        }
    }
    gatheredBytes_ += entry.length();
    entries_.push_back(std::move(entry));
    return true;
}

platform::IoResult WriteBatcher::writeEntries(std::size_t first, std::size_t count) {
    std::vector<iovec> pieces;
    pieces.reserve(count * 2);
    lengthFields_.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        WriteEntry& entry = entries_[first + i];
        if (entry.lengthPrefix) {
            std::byte* field = lengthFields_.data() + i * 4;
            storeLittleEndian32(field, static_cast<std::uint32_t>(entry.payload().size()));
            pieces.push_back({field, 4});
        }
        auto payload = entry.payload();
        if (!payload.empty()) pieces.push_back({const_cast<std::byte*>(payload.data()), payload.size()});
    }
    if (pieces.empty()) return platform::IoResult::success();
    return destination_.writeGatherAt(entries_[first].offset, pieces);
}

bool WriteBatcher::flush() {
    if (entries_.empty()) return true;
    if (!checkpoint_.pass()) return false;
    std::vector<bool> written(entries_.size(), true);
    if (!writeEntries(0, entries_.size())) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!checkpoint_.pass()) return false;
            written[i] = writeEntries(i, 1).ok();
        }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) report_(entries_[i], written[i]);
    entries_.clear();
    gatheredBytes_ = 0;
    return true;
}

}  // namespace vesk::engine
