#include "engine/UnitReader.h"

#include <algorithm>

namespace vesk::engine {

ReadPlan readPlanOf(const RunShape& shape) {
    ReadPlan plan;
    plan.bytesPerSector = shape.bytesPerSector;
    plan.image = shape.operation == OperationKind::Image;
    plan.compressed = shape.compressedImage();
    plan.rescue = shape.operation != OperationKind::Restore && !plan.compressed;
    plan.passes[0] = {shape.mainPass, false, static_cast<std::size_t>(shape.unitBytes())};
    plan.passes[1] = {shape.tailPass, true, static_cast<std::size_t>(shape.bytesPerSector)};
    plan.domain = &shape.domain;
    return plan;
}

void UnitReader::run() {
    try {
        for (const ReadPass& pass : plan_.passes) {
            if (!readPass(pass)) {
                ring_.abort();
                return;
            }
        }
        ring_.finish();
    } catch (...) {
        failed_ = true;
        ring_.abort();
    }
}

// A unit read with its retries; the retry count is read afresh after every failed read.
platform::IoResult UnitReader::readUnit(const ReadPass& pass, std::uint64_t unit, std::byte* into) {
    std::span<std::byte> target(into, pass.unitBytes);
    platform::IoResult result = source_.readAt(sourceOffset(pass, unit), target);
    for (std::int32_t attempt = 0; !result && attempt < job_.retryCount.load(); ++attempt) {
        if (!checkpoint_.pass()) return result;
        result = source_.readAt(sourceOffset(pass, unit), target);
    }
    return result;
}

UnitOutcome UnitReader::outcome(UnitOutcome::Kind kind, const ReadPass& pass, std::uint64_t unit,
                                std::span<const std::byte> bytes) const {
    UnitOutcome result;
    result.kind = kind;
    result.tail = pass.tail;
    result.sector = pass.units.sectorOf(unit);
    result.sectors = pass.units.sectorsPerUnit;
    result.bytes = bytes;
    return result;
}

std::optional<std::uint64_t> UnitReader::readAlone(const ReadPass& pass, std::uint64_t unit, std::uint64_t left,
                                                   std::byte* slot, std::vector<UnitOutcome>& outcomes,
                                                   std::optional<platform::IoResult> failedRead) {
    platform::IoResult read = failedRead ? *failedRead
                              : plan_.rescue ? source_.readAt(sourceOffset(pass, unit), {slot, pass.unitBytes})
                                             : readUnit(pass, unit, slot);
    if (read) {
        outcomes.push_back(outcome(UnitOutcome::Kind::Data, pass, unit, {slot, pass.unitBytes}));
        return 1;
    }
    if (checkpoint_.stopRequested()) return std::nullopt;
    const std::int32_t skip = job_.skipRange.load();
    if (plan_.rescue) {
        // Skip ahead, within the pass: the rescue passes come back for these units once every
        // good area is copied.
        const std::uint64_t skipped = std::min<std::uint64_t>(std::max<std::int32_t>(skip, 1), left);
        for (std::uint64_t k = 0; k < skipped; ++k) {
            // A unit the run does not read at all is not left for the later passes either.
            if (k > 0 && outsideDomain(pass, unit + k)) {
                outcomes.push_back(outcome(UnitOutcome::Kind::Outside, pass, unit + k, outsideBytes(pass)));
                continue;
            }
            outcomes.push_back(outcome(UnitOutcome::Kind::Deferred, pass, unit + k, {}));
            outcomes.back().readFailed = k == 0;
            outcomes.back().readError = k == 0 ? read.error : 0;
        }
        return skipped;
    }
    if (plan_.compressed) {
        // A compressed image is written in order: the failed unit is salvaged here, and only the
        // units the skip jumps, never read, get the fill. The skip stops at the end of its pass.
        salvage(pass, unit, slot, read.error, outcomes);
        const std::uint64_t jumped = std::min<std::uint64_t>(std::max<std::int32_t>(skip, 1), left);
        for (std::uint64_t f = 1; f < jumped; ++f)
            outcomes.push_back(outcome(UnitOutcome::Kind::Fill, pass, unit + f, fill_.first(pass.unitBytes)));
        return jumped;
    }
    if (skip > 0) {
        // The fill stops at the end of its pass: units past it do not exist.
        const std::uint64_t fills = std::min<std::uint64_t>(static_cast<std::uint64_t>(skip), left);
        for (std::uint64_t f = 0; f < fills; ++f) {
            outcomes.push_back(outcome(UnitOutcome::Kind::Fill, pass, unit + f, fill_.first(pass.unitBytes)));
            outcomes.back().readFailed = f == 0;
        }
        return fills;
    }
    // An image keeps the unit's place: zeros, as a raw image would read there.
    auto zeros = plan_.image ? zeros_.first(pass.unitBytes) : std::span<const std::byte>();
    outcomes.push_back(outcome(UnitOutcome::Kind::Unreadable, pass, unit, zeros));
    outcomes.back().readError = read.error;
    outcomes.back().readFailed = true;
    return 1;
}

void UnitReader::salvage(const ReadPass& pass, std::uint64_t unit, std::byte* slot, int error,
                         std::vector<UnitOutcome>& outcomes) {
    UnitOutcome salvaged = outcome(UnitOutcome::Kind::Data, pass, unit, {slot, pass.unitBytes});
    std::vector<SectorRun> unreadable;
    const std::uint64_t first = pass.units.sectorOf(unit);
    const std::uint64_t bytesPerSector = plan_.bytesPerSector;
    for (std::uint64_t s = 0; s < pass.units.sectorsPerUnit; ++s) {
        std::span<std::byte> sector(slot + s * bytesPerSector, bytesPerSector);
        // A unit of one sector was just read, with its retries.
        platform::IoResult read = platform::IoResult::failure(error);
        if (pass.units.sectorsPerUnit > 1) {
            read = source_.readAt((first + s) * bytesPerSector, sector);
            for (std::int32_t attempt = 0; !read && attempt < job_.retryCount.load() && checkpoint_.pass(); ++attempt)
                read = source_.readAt((first + s) * bytesPerSector, sector);
        }
        if (read) continue;
        // Zeros, as a raw image holds where the source gave nothing.
        std::fill(sector.begin(), sector.end(), std::byte{0});
        salvaged.readError = read.error;
        if (!unreadable.empty() && unreadable.back().end() == first + s)
            ++unreadable.back().count;
        else
            unreadable.push_back({first + s, 1, SectorState::Bad});
    }
    if (!unreadable.empty()) salvaged.unreadable = std::make_shared<const std::vector<SectorRun>>(std::move(unreadable));
    outcomes.push_back(std::move(salvaged));
}

bool UnitReader::readBatch(const ReadPass& pass, std::uint64_t unit, std::uint64_t count, std::byte* base,
                           std::vector<UnitOutcome>& outcomes) {
    // A rescue reads unit by unit for a batch's length after a failure: bad sectors come in
    // clusters, and each large read that fails is one more read of a bad sector.
    const bool unitByUnit = plan_.rescue && unit < unitReadsUntil_;
    std::optional<platform::IoResult> failedRead;
    if (!unitByUnit) {
        const platform::IoResult read = source_.readAt(sourceOffset(pass, unit), {base, count * pass.unitBytes});
        if (read) {
            for (std::uint64_t k = 0; k < count; ++k)
                outcomes.push_back(outcome(UnitOutcome::Kind::Data, pass, unit + k, {base + k * pass.unitBytes, pass.unitBytes}));
            return true;
        }
        // A rescue does not read a lone unit twice in a row: that read was the unit's.
        if (plan_.rescue && count == 1) failedRead = read;
    }
    // Fills may run past the batch's last unit, up to the end of the pass.
    std::uint64_t k = 0;
    while (k < count) {
        if (!checkpoint_.pass()) return false;
        const std::size_t before = outcomes.size();
        auto handled =
            readAlone(pass, unit + k, pass.units.units - (unit + k), base + k * pass.unitBytes, outcomes, failedRead);
        if (!handled) return false;
        if (outcomes[before].kind != UnitOutcome::Kind::Data) unitReadsUntil_ = unit + k + *handled + count;
        k += *handled;
    }
    return true;
}

bool UnitReader::outsideDomain(const ReadPass& pass, std::uint64_t unit) const {
    return plan_.domain != nullptr && plan_.domain->limited() && !plan_.domain->meets(sourceOffset(pass, unit), pass.unitBytes);
}

std::span<const std::byte> UnitReader::outsideBytes(const ReadPass& pass) const {
    return plan_.image ? zeros_.first(pass.unitBytes) : std::span<const std::byte>();
}

std::uint64_t UnitReader::passOutside(const ReadPass& pass, std::uint64_t unit, std::uint64_t count,
                                      std::vector<UnitOutcome>& outcomes) const {
    if (!outsideDomain(pass, unit)) return 0;
    const std::uint64_t outside = plan_.domain->unitsAlike(sourceOffset(pass, unit), pass.unitBytes, count);
    const auto bytes = outsideBytes(pass);
    for (std::uint64_t k = 0; k < outside; ++k) outcomes.push_back(outcome(UnitOutcome::Kind::Outside, pass, unit + k, bytes));
    return outside;
}

bool UnitReader::readPass(const ReadPass& pass) {
    const std::uint64_t batchUnits = std::max<std::uint64_t>(1, bufferBytes_ / pass.unitBytes);
    std::vector<UnitOutcome> outcomes;
    std::uint64_t unit = 0;
    unitReadsUntil_ = 0;
    while (unit < pass.units.units) {
        if (!checkpoint_.pass()) return false;
        std::uint64_t count = std::min(batchUnits, pass.units.units - unit);
        outcomes.clear();
        if (const std::uint64_t outside = passOutside(pass, unit, count, outcomes); outside > 0) {
            unit += outside;
            for (UnitOutcome& skipped : outcomes)
                if (!ring_.push(std::move(skipped), plan_.compressed)) return false;
            continue;
        }
        // A batch ends before the first unit outside the domain.
        if (plan_.domain != nullptr && plan_.domain->limited())
            count = plan_.domain->unitsAlike(sourceOffset(pass, unit), pass.unitBytes, count);
        const int buffer = pool_.acquire();
        if (buffer < 0) return false;
        outcomes.clear();
        if (!readBatch(pass, unit, count, pool_.data(buffer), outcomes)) {
            pool_.release(buffer);
            return false;
        }
        unit += outcomes.size();  // one outcome per unit
        outcomes.back().releaseBuffer = buffer;
        for (UnitOutcome& done : outcomes)
            if (!ring_.push(std::move(done), plan_.compressed)) return false;
    }
    return true;
}

}  // namespace vesk::engine
