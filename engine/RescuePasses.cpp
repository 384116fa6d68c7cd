#include "engine/RescuePasses.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/TextLookup.h"
#include "engine/Limits.h"

namespace vesk::engine {
namespace {

// Areas never tried are read in pieces this large where they read well: a run that goes on from
// a map moves its good areas about as fast as the first pass.
constexpr std::uint64_t kCopyPieceBytes = std::uint64_t{1} << 20;

}  // namespace

bool RescuePasses::writeOut(std::uint64_t first, std::span<const std::byte> bytes) {
    const platform::IoResult written = destination_.writeAt(first * layout_.bytesPerSector, bytes);
    if (written) return true;
    const std::uint64_t sectors = bytes.size() / layout_.bytesPerSector;
    if (!layout_.image && !platform::refusesEveryWrite(written.error) && sectors > 1) {
        // One bad spot on the disk: the other sectors of the piece still go on it, and the
        // rows name the sectors that did not.
        for (std::uint64_t k = 0; k < sectors; ++k)
            if (!writeOut(first + k, bytes.subspan(k * layout_.bytesPerSector, layout_.bytesPerSector))) return false;
        return true;
    }
    reporter_.logFailure("IDS_FAIL_TO_WRITE", config::kProductSection, first, written.error);
    // An image with a hole is no image; a disk that takes nothing more holds no copy.
    if (layout_.image) {
        writeEnded_ = RunOutcome::ImageIncomplete;
        return false;
    }
    if (platform::refusesEveryWrite(written.error)) {
        writeEnded_ = RunOutcome::DestinationFailed;
        return false;
    }
    return true;
}

RescuePasses::Read RescuePasses::transfer(std::uint64_t first, std::uint64_t sectors, SectorState onFailure) {
    if (!checkpoint_.pass()) return Read::Stopped;
    const std::size_t bytes = sectors * layout_.bytesPerSector;
    std::span<std::byte> into(buffer_.data(), bytes);
    const platform::IoResult read = source_.readAt(first * layout_.bytesPerSector, into);
    if (!read) {
        lastReadError_ = read.error;
        // A single sector that fails is unreadable: there is nothing left to trim or scrape in it.
        reporter_.noteSectors(first, sectors, sectors == 1 ? SectorState::Bad : onFailure);
        return Read::Unreadable;
    }
    if (!writeOut(first, into)) return Read::WriteEnded;
    reporter_.noteSectors(first, sectors, SectorState::Finished);
    return Read::Copied;
}

RescuePasses::Read RescuePasses::copyNonTried() {
    const std::uint64_t unit = std::max<std::uint64_t>(1, layout_.unitSectors);
    const std::uint64_t piece = std::max<std::uint64_t>(1, kCopyPieceBytes / (unit * layout_.bytesPerSector)) * unit;
    std::uint64_t at = 0;
    while (auto run = states().next(SectorState::NonTried, at)) {
        const std::uint64_t sectors = std::min(piece, run->count);
        Read read = transfer(run->first, sectors, SectorState::NonTried);
        if (read == Read::Unreadable && sectors > unit) {
            // The piece unit by unit, so that only the failing units wait for trimming.
            for (std::uint64_t k = 0; k < sectors; k += unit) {
                read = transfer(run->first + k, std::min(unit, sectors - k), SectorState::NonTrimmed);
                if (read == Read::Stopped || read == Read::WriteEnded) return read;
            }
        } else if (read == Read::Unreadable) {
            reporter_.noteSectors(run->first, sectors, sectors == 1 ? SectorState::Bad : SectorState::NonTrimmed);
        } else if (read != Read::Copied) {
            return read;
        }
        at = run->first + sectors;
    }
    return Read::Copied;
}

RescuePasses::Read RescuePasses::readSector(std::uint64_t sector, std::byte* into) {
    if (!checkpoint_.pass()) return Read::Stopped;
    const platform::IoResult read =
        source_.readAt(sector * layout_.bytesPerSector, {into, static_cast<std::size_t>(layout_.bytesPerSector)});
    if (read) return Read::Copied;
    lastReadError_ = read.error;
    reporter_.noteSectors(sector, 1, SectorState::Bad);
    return Read::Unreadable;
}

bool RescuePasses::keep(std::uint64_t first, std::uint64_t sectors, const std::byte* from) {
    if (sectors == 0) return true;
    if (!writeOut(first, {from, static_cast<std::size_t>(sectors * layout_.bytesPerSector)})) return false;
    reporter_.noteSectors(first, sectors, SectorState::Finished);
    return true;
}

RescuePasses::Read RescuePasses::readForward(std::uint64_t& at, std::uint64_t end, bool untilFailure) {
    // Sectors are read one at a time, but each stretch that reads is written as one piece.
    const std::uint64_t pieceSectors = bufferBytes_ / layout_.bytesPerSector;
    Read read = Read::Copied;
    while (at < end) {
        const std::uint64_t start = at;
        while (at < end && at - start < pieceSectors &&
               (read = readSector(at, buffer_.data() + (at - start) * layout_.bytesPerSector)) == Read::Copied)
            ++at;
        if (!keep(start, at - start, buffer_.data())) return Read::WriteEnded;
        if (read == Read::Stopped) return read;
        if (read == Read::Unreadable) {
            ++at;
            if (untilFailure) return read;
            read = Read::Copied;
        }
    }
    return read;
}

RescuePasses::Read RescuePasses::trim() {
    const std::uint64_t pieceSectors = bufferBytes_ / layout_.bytesPerSector;
    std::uint64_t from = 0;
    while (auto run = states().next(SectorState::NonTrimmed, from)) {
        // From the leading edge up to the first sector that fails...
        std::uint64_t front = run->first;
        Read read = readForward(front, run->end(), true);
        if (read == Read::Stopped || read == Read::WriteEnded) return read;
        // ...and from the trailing edge back to the last one; `front` is past the failed sector.
        std::uint64_t back = run->end();
        while (read == Read::Unreadable && back > front) {
            const std::uint64_t end = back;
            read = Read::Copied;
            while (back > front && end - back < pieceSectors &&
                   (read = readSector(back - 1, buffer_.data() + (pieceSectors - (end - back) - 1) *
                                                                      layout_.bytesPerSector)) == Read::Copied)
                --back;
            if (!keep(back, end - back, buffer_.data() + (pieceSectors - (end - back)) * layout_.bytesPerSector))
                return Read::WriteEnded;
            if (read == Read::Stopped) return read;
            if (read == Read::Unreadable) --back;
            else if (back > front) read = Read::Unreadable;  // the piece is full: go on towards the front
        }
        if (back > front) reporter_.noteSectors(front, back - front, SectorState::NonScraped);
        from = run->end();
    }
    return Read::Copied;
}

RescuePasses::Read RescuePasses::scrape() {
    std::uint64_t from = 0;
    while (auto run = states().next(SectorState::NonScraped, from)) {
        std::uint64_t at = run->first;
        const Read read = readForward(at, run->end(), false);
        if (read == Read::Stopped || read == Read::WriteEnded) return read;
        from = run->end();
    }
    return Read::Copied;
}

RescuePasses::Read RescuePasses::retry() {
    // The retry count may change while the run goes: it is read again before every pass.
    for (std::int32_t attempt = 0; attempt < job_.retryCount.load(); ++attempt) {
        if (states().count(SectorState::Bad) == 0) break;
        std::uint64_t from = 0;
        while (auto run = states().next(SectorState::Bad, from)) {
            std::uint64_t at = run->first;
            const Read read = readForward(at, run->end(), false);
            if (read == Read::Stopped || read == Read::WriteEnded) return read;
            from = run->end();
        }
    }
    return Read::Copied;
}

RunOutcome RescuePasses::fillUnreadable() {
    const std::span<const std::byte> pattern(buffer_.data(), bufferBytes_);
    std::fill_n(buffer_.data(), bufferBytes_, layout_.image ? std::byte{0} : kFillByte);
    const std::uint64_t pieceSectors = bufferBytes_ / layout_.bytesPerSector;
    for (const SectorRun& run : states().runs(SectorState::Bad)) {
        reporter_.logFailure("IDS_FAIL_TO_READ", config::kProductSection, run.first, lastReadError_ != 0 ? lastReadError_ : EIO);
        reporter_.noteDamage(run.first, run.count, SectorDamage::Unreadable);
        if (!layout_.image) reporter_.noteFilled(run.first, run.count);
        for (std::uint64_t k = 0; k < run.count; k += pieceSectors) {
            const std::uint64_t sectors = std::min(pieceSectors, run.count - k);
            if (!writeOut(run.first + k, pattern.first(sectors * layout_.bytesPerSector))) return writeEnded_;
        }
    }
    return writeEnded_ == RunOutcome::Completed ? RunOutcome::Completed : writeEnded_;
}

RunOutcome RescuePasses::run() {
    const std::uint64_t unit = std::max<std::uint64_t>(1, layout_.unitSectors);
    bufferBytes_ = std::max<std::uint64_t>(1, kCopyPieceBytes / (unit * layout_.bytesPerSector)) * unit *
                   layout_.bytesPerSector;
    buffer_ = platform::AlignedBuffer(bufferBytes_);
    for (auto pass : {&RescuePasses::copyNonTried, &RescuePasses::trim, &RescuePasses::scrape, &RescuePasses::retry}) {
        const Read read = (this->*pass)();
        if (read == Read::Stopped) return RunOutcome::Stopped;
        if (read == Read::WriteEnded) return writeEnded_;
    }
    if (checkpoint_.stopRequested()) return RunOutcome::Stopped;
    return fillUnreadable();
}

}  // namespace vesk::engine
