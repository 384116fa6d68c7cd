#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/Checkpoint.h"
#include "platform/AlignedBuffer.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

// One write of the sequential algorithm (a unit, a fill unit, a chunk record or a restored
// record's data), with what to report once its outcome is known.
struct WriteEntry {
    std::uint64_t offset = 0;
    std::span<const std::byte> borrowed;  // bytes owned by someone else (a read buffer)
    platform::ByteBuffer owned;           // bytes owned by the entry (a record, inflated data)

    // For the report.
    std::uint64_t sector = 0;
    std::string_view failSection;
    bool reportsProgress = false;
    std::uint64_t progressPosition = 0;
    int releaseBuffer = -1;
    std::size_t reservedBytes = 0;
    // The data the unit stands for, for the run's hash: the read bytes behind a packed record.
    std::span<const std::byte> hashed;

    std::span<const std::byte> payload() const { return borrowed.empty() ? std::span<const std::byte>(owned) : borrowed; }
    std::uint64_t length() const { return payload().size(); }
};

// Gathers writes that follow each other on the destination into one large write. When a large
// write fails, the entries are written one by one again so that each failure is reported for
// exactly the entry that failed, as if every entry had been written alone. Reports come in the
// order the entries were added; a report that returns false ends the batch there.
class WriteBatcher {
public:
    // Whether the run goes on after this entry's outcome.
    using Report = std::function<bool(WriteEntry& entry, const platform::IoResult& written)>;
    enum class Status { Written, Stopped, Failed };

    WriteBatcher(platform::IoHandle& destination, Checkpoint& checkpoint, Report report);

    // Adds an entry, writing what was gathered first when the entry does not follow it or the
    // batch is full.
    Status add(WriteEntry entry);
    // Writes what was gathered. Stopped when a stop was requested, Failed when a report said so.
    Status flush();
    bool empty() const { return entries_.empty(); }

private:
    platform::IoResult writeEntries(std::size_t first, std::size_t count);

    platform::IoHandle& destination_;
    Checkpoint& checkpoint_;
    Report report_;
    std::vector<WriteEntry> entries_;
    std::uint64_t gatheredBytes_ = 0;
};

}  // namespace vesk::engine
