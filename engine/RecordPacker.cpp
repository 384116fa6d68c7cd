#include "engine/RecordPacker.h"

#include <algorithm>

#include "engine/ZeroBytes.h"

namespace vesk::engine {

std::optional<platform::ByteBuffer> RecordPacker::packAnew(std::span<const std::byte> unit, const RecordPlace& place) {
    const std::time_t packedAt = environment_.now();
    auto record = environment_.packRecord(unit, packedAt, RecordMethod::Deflate, place);
    if (!record) record = environment_.packRecord(unit, packedAt, RecordMethod::Store, place);
    return record;
}

std::optional<platform::ByteBuffer> RecordPacker::pack(std::span<const std::byte> unit, const RecordPlace& place) {
    if (!allZero(unit)) return packAnew(unit, place);
    auto known = std::find_if(zeroRecords_.begin(), zeroRecords_.end(),
                              [&](const ZeroRecord& zero) { return zero.unitBytes == unit.size(); });
    if (known != zeroRecords_.end()) {
        platform::ByteBuffer record(known->record.begin(), known->record.end());
        if (restatePlace(record, place)) return record;
    }
    auto record = packAnew(unit, place);
    // Kept only when its place can be restated; a record that states none is packed each time.
    if (record && known == zeroRecords_.end() && restatePlace(*record, place))
        zeroRecords_.push_back({unit.size(), *record});
    return record;
}

}  // namespace vesk::engine
