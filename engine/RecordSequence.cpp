#include "engine/RecordSequence.h"

namespace vesk::engine {

std::optional<std::string> RecordSequence::add(std::uint64_t dataBytes, const std::optional<RecordPlace>& place) {
    using std::to_string;
    // Would shift every later record, and divides nothing.
    if (dataBytes == 0) return "a record holds no data";
    if (records_ == 0) {
        unitBytes_ = dataBytes;
        if (place) total_ = place->imageDataBytes;
    } else if (place.has_value() != total_.has_value()) {
        return place ? "a record states its place, the records before it do not: it comes from another image"
                     : "a record does not state its place, the records before it do: it comes from another image";
    }
    if (place) {
        if (place->imageDataBytes != *total_)
            return "a record states an image of " + to_string(place->imageDataBytes) + " bytes, the first one of " +
                   to_string(*total_) + ": it comes from another image";
        if (place->dataOffset != dataBytes_)
            return "a record states its data at byte " + to_string(place->dataOffset) + ", where the data before it end at byte " +
                   to_string(dataBytes_);
        if (dataBytes > *total_ - dataBytes_)
            return "a record's data run past the image's " + to_string(*total_) + " bytes";
    }
    if (records_ > 0 && tailBytes_ == 0 && dataBytes != unitBytes_) {
        if (dataBytes > unitBytes_ || unitBytes_ % dataBytes != 0)
            return "a record holds " + to_string(dataBytes) + " bytes, not a unit of " + to_string(unitBytes_);
        tailBytes_ = dataBytes;
    } else if (tailBytes_ != 0 && dataBytes != tailBytes_) {
        return "a record holds " + to_string(dataBytes) + " bytes after the single sectors of " + to_string(tailBytes_) +
               " bytes that end an image";
    }
    if (tailBytes_ != 0 && ++tailRecords_ >= unitBytes_ / tailBytes_)
        return "a unit's worth of single sectors of " + to_string(tailBytes_) + " bytes, where only the sectors after the last unit are single";
    dataBytes_ += dataBytes;
    ++records_;
    return std::nullopt;
}

std::optional<std::string> RecordSequence::end() const {
    if (records_ == 0 || !total_ || dataBytes_ == *total_) return std::nullopt;
    return "the image ends after " + std::to_string(dataBytes_) + " of " + std::to_string(*total_) + " bytes";
}

}  // namespace vesk::engine
