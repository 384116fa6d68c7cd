/*
 * Gathers writes that follow each other into one gathered write on the destination, then reports
 * each entry's outcome in the order added, rewriting the entries one at a time when the gathered
 * write fails so that each failure is tied to its own entry.
 */
#include "engine/WriteBatcher.h"

#include <sys/uio.h>

#include "engine/Limits.h"

namespace vesk::engine {
namespace {
constexpr std::size_t kMaxGatheredEntries = 512;
}

WriteBatcher::WriteBatcher(platform::IoHandle& destination, Checkpoint& checkpoint, Report report)
    : destination_(destination), checkpoint_(checkpoint), report_(std::move(report)) {}

WriteBatcher::Status WriteBatcher::add(WriteEntry entry) {
    if (!entries_.empty()) {
        const WriteEntry& last = entries_.back();
        bool follows = last.offset + last.length() == entry.offset;
        // Flushes first when the entry leaves a gap, would pass kBatchBytes, or the batch already
        // holds 512 entries; if that flush does not write, the new entry is dropped and the status
        // returned.
        if (!follows || gatheredBytes_ + entry.length() > kBatchBytes || entries_.size() >= kMaxGatheredEntries) {
            if (Status status = flush(); status != Status::Written) return status;
        }
    }
    gatheredBytes_ += entry.length();
    entries_.push_back(std::move(entry));
    return Status::Written;
}

platform::IoResult WriteBatcher::writeEntries(std::size_t first, std::size_t count) {
    std::vector<iovec> pieces;
    pieces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto payload = entries_[first + i].payload();
        // Empty payloads are skipped; the rest are contiguous, as add keeps them, so the first
        // entry's offset places them all.
        if (!payload.empty()) pieces.push_back({const_cast<std::byte*>(payload.data()), payload.size()});
    }
    if (pieces.empty()) return platform::IoResult::success();
    return destination_.writeGatherAt(entries_[first].offset, pieces);
}

WriteBatcher::Status WriteBatcher::flush() {
    if (entries_.empty()) return Status::Written;
    if (!checkpoint_.pass()) return Status::Stopped;
    Status status = Status::Written;
    if (writeEntries(0, entries_.size())) {
        for (WriteEntry& entry : entries_) {
            if (!report_(entry, platform::IoResult::success())) {
                status = Status::Failed;
                break;
            }
        }
    } else {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!checkpoint_.pass()) {
                status = Status::Stopped;
                break;
            }
            if (!report_(entries_[i], writeEntries(i, 1))) {
                status = Status::Failed;
                break;
            }
        }
    }
    // Cleared in every case, so entries not yet reported after a stop or a failing report are
    // dropped.
    entries_.clear();
    gatheredBytes_ = 0;
    return status;
}

}  // namespace vesk::engine
