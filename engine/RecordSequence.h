#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/ImageFormat.h"

namespace vesk::engine {

// The order a compressed image's records keep, checked one record at a time, by the walk before
// a restore and again by the restore as it reads (the file may change in between). Every record
// holds one unit, except a last run of smaller records, fewer than a unit's worth, whose size
// divides the unit: the single sectors after the last whole unit. A record that states its place
// states the offset where the records before it end and the same total as every other, and such
// an image ends at that total. Records written before the statement existed carry none; their
// images are checked for the sizes alone, and every record of an image states its place or none
// does.
class RecordSequence {
public:
    // Why the next record, of `dataBytes` bytes, breaks the order; nothing when it keeps it.
    std::optional<std::string> add(std::uint64_t dataBytes, const std::optional<RecordPlace>& place);
    // Why the records may not end here; nothing when they may (also when there was none).
    std::optional<std::string> end() const;

    std::uint64_t records() const { return records_; }
    std::uint64_t dataBytes() const { return dataBytes_; }
    // The records state the image's data size, so that its end is known.
    bool lengthStated() const { return total_.has_value(); }

private:
    std::uint64_t records_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t unitBytes_ = 0;
    std::uint64_t tailBytes_ = 0;  // 0 until the first record smaller than a unit
    std::uint64_t tailRecords_ = 0;
    std::optional<std::uint64_t> total_;
};

}  // namespace vesk::engine
