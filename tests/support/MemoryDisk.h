#pragma once

// A disk in memory with injected faults, standing at the platform's read/write boundary, and a
// recorder of every transfer so a test can say exactly what landed where.
//
// Faults:
// - unreadable sectors: every read that covers one fails with EIO;
// - weak sectors: a read of at most `countedReadLimit` bytes that covers one fails until it has
//   failed `failures` times, then succeeds (larger reads over it always fail, so only the
//   engine's unit reads count as attempts);
// - unwritable sectors: every write that covers one fails with EIO and writes nothing;
// - a disk that refuses writes from a byte on (full, read-only, gone): every write reaching
//   past it fails with the chosen errno and writes nothing;
// - a failing flush;
// - slow reads and writes.

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/IoHandle.h"

namespace vesk::test {

struct Transfer {
    std::uint64_t offset;
    std::uint64_t length;
    bool ok;
};

class MemoryDisk {
public:
    MemoryDisk(std::uint64_t sizeBytes, std::uint64_t bytesPerSector);

    // A handle for the engine; the disk outlives it.
    std::unique_ptr<platform::IoHandle> handle();

    void fillPattern(std::uint32_t seed);  // deterministic, different per sector
    void fillBytes(std::byte value);

    void addUnreadable(std::uint64_t sector) { unreadable_.insert(sector); }
    // The sector reads again, as a failing disk's sector sometimes does on a later try.
    void makeReadable(std::uint64_t sector) {
        std::lock_guard lock(mutex_);
        unreadable_.erase(sector);
    }
    void addWeak(std::uint64_t sector, int failures) { weak_[sector] = failures; }
    void setCountedReadLimit(std::uint64_t bytes) { countedReadLimit_ = bytes; }
    void addUnwritable(std::uint64_t sector) { unwritable_.insert(sector); }
    void refuseWritesFrom(std::uint64_t offset, int error) {
        refusedFrom_ = offset;
        refusalError_ = error;
    }
    void failFlush() { flushFails_ = true; }
    void setWriteDelay(std::chrono::microseconds delay) { writeDelay_ = delay; }
    void setReadDelay(std::chrono::microseconds delay) { readDelay_ = delay; }
    // Called after every read and write, outside the disk's lock, on the thread that made it: a
    // test looks at the engine there, mid-run. Set it before the run starts.
    void setTransferHook(std::function<void()> hook) { transferHook_ = std::move(hook); }

    const std::vector<std::byte>& bytes() const { return bytes_; }
    std::vector<std::byte>& bytes() { return bytes_; }
    std::string sectorBytes(std::uint64_t sector, std::uint64_t count = 1) const;
    std::string contents() const;
    std::vector<Transfer> reads() const;
    std::vector<Transfer> writes() const;
    bool flushed() const { return flushed_; }
    std::uint64_t bytesPerSector() const { return bytesPerSector_; }

private:
    friend class MemoryDiskHandle;
    platform::IoResult read(std::uint64_t offset, std::span<std::byte> buffer);
    platform::IoResult write(std::uint64_t offset, std::span<const std::byte> data);
    platform::IoResult readLocked(std::uint64_t offset, std::span<std::byte> buffer);
    platform::IoResult writeLocked(std::uint64_t offset, std::span<const std::byte> data);
    bool covers(const std::set<std::uint64_t>& sectors, std::uint64_t offset, std::uint64_t length) const;

    mutable std::mutex mutex_;
    std::vector<std::byte> bytes_;
    std::uint64_t bytesPerSector_;
    std::set<std::uint64_t> unreadable_;
    std::map<std::uint64_t, int> weak_;
    std::uint64_t countedReadLimit_ = UINT64_MAX;
    std::set<std::uint64_t> unwritable_;
    std::uint64_t refusedFrom_ = UINT64_MAX;
    int refusalError_ = 0;
    bool flushFails_ = false;
    std::chrono::microseconds writeDelay_{0};
    std::chrono::microseconds readDelay_{0};
    std::function<void()> transferHook_;
    bool flushed_ = false;
    std::vector<Transfer> reads_;
    std::vector<Transfer> writes_;
};

}  // namespace vesk::test
