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

RescuePasses::Read RescuePasses::trim() {
    std::uint64_t at = 0;
    while (auto run = states().next(SectorState::NonTrimmed, at)) {
        // From the leading edge up to the first sector that fails...
        std::uint64_t front = run->first;
        Read read = Read::Copied;
        while (front < run->end() && (read = transfer(front, 1, SectorState::Bad)) == Read::Copied) ++front;
        if (read == Read::Stopped || read == Read::WriteEnded) return read;
        // ...and from the trailing edge back to the last one.
        std::uint64_t back = run->end();
        while (back > front + 1 && (read = transfer(back - 1, 1, SectorState::Bad)) == Read::Copied) --back;
        if (read == Read::Stopped || read == Read::WriteEnded) return read;
        if (back > front + 2) reporter_.noteSectors(front + 1, back - 1 - (front + 1), SectorState::NonScraped);
        at = run->end();
    }
    return Read::Copied;
}

RescuePasses::Read RescuePasses::scrape() {
    std::uint64_t at = 0;
    while (auto run = states().next(SectorState::NonScraped, at)) {
        for (std::uint64_t sector = run->first; sector < run->end(); ++sector) {
            const Read read = transfer(sector, 1, SectorState::Bad);
            if (read == Read::Stopped || read == Read::WriteEnded) return read;
        }
        at = run->end();
    }
    return Read::Copied;
}

RescuePasses::Read RescuePasses::retry() {
    // The retry count may change while the run goes: it is read again before every pass.
    for (std::int32_t attempt = 0; attempt < job_.retryCount.load(); ++attempt) {
        if (states().count(SectorState::Bad) == 0) break;
        std::uint64_t at = 0;
        while (auto run = states().next(SectorState::Bad, at)) {
            for (std::uint64_t sector = run->first; sector < run->end(); ++sector) {
                const Read read = transfer(sector, 1, SectorState::Bad);
                if (read == Read::Stopped || read == Read::WriteEnded) return read;
            }
            at = run->end();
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
