/*
 * Simulates a disk in memory. The handle passes the engine's IoHandle calls to the disk's private
 * read and write, which sleep for any delay that is set, take the mutex, apply the injected
 * faults, record the attempt and copy bytes only on success. They then run the transfer hook after
 * the lock is released. The fault sets and counters are set through the disk's setters, and reads_
 * and writes_ keep every attempt in order, failed ones included.
 */
#include "tests/support/MemoryDisk.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace vesk::test {

class MemoryDiskHandle final : public platform::IoHandle {
public:
    explicit MemoryDiskHandle(MemoryDisk& disk) : disk_(disk) {}
    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override { return disk_.read(offset, buffer); }
    platform::IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override { return disk_.write(offset, data); }
    platform::IoResult size(std::uint64_t& bytes) override {
        std::lock_guard lock(disk_.mutex_);
        bytes = disk_.bytes_.size();
        return {};
    }
    // A failing flush returns EIO and leaves flushed_ untouched.
    platform::IoResult flush() override {
        std::lock_guard lock(disk_.mutex_);
        if (disk_.flushFails_) return platform::IoResult::failure(EIO);
        disk_.flushed_ = true;
        return {};
    }

private:
    MemoryDisk& disk_;
};

MemoryDisk::MemoryDisk(std::uint64_t sizeBytes, std::uint64_t bytesPerSector)
    : bytes_(sizeBytes), bytesPerSector_(bytesPerSector) {}

std::unique_ptr<platform::IoHandle> MemoryDisk::handle() { return std::make_unique<MemoryDiskHandle>(*this); }

// Each byte is the top 8 bits of a linear congruential state, so one seed always gives the same
// bytes; the "+ 1" makes seed 0 start from state 1.
void MemoryDisk::fillPattern(std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        bytes_[i] = static_cast<std::byte>(state >> 24);
    }
}

void MemoryDisk::fillBytes(std::byte value) { std::memset(bytes_.data(), std::to_integer<int>(value), bytes_.size()); }

std::string MemoryDisk::sectorBytes(std::uint64_t sector, std::uint64_t count) const {
    std::lock_guard lock(mutex_);
    return std::string(reinterpret_cast<const char*>(bytes_.data() + sector * bytesPerSector_), count * bytesPerSector_);
}

std::string MemoryDisk::contents() const {
    std::lock_guard lock(mutex_);
    return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

std::vector<Transfer> MemoryDisk::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::vector<Transfer> MemoryDisk::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

// Maps the byte range to its first and last sector and asks whether any listed sector lies between
// them. With 512-byte sectors, offset 1000 and length 100 give sectors 1 to 2, so lower_bound(1)
// finding 2 means covered. A zero length covers nothing.
bool MemoryDisk::covers(const std::set<std::uint64_t>& sectors, std::uint64_t offset, std::uint64_t length) const {
    if (length == 0) return false;
    std::uint64_t first = offset / bytesPerSector_;
    std::uint64_t last = (offset + length - 1) / bytesPerSector_;
    auto it = sectors.lower_bound(first);
    return it != sectors.end() && *it <= last;
}

// The hook runs after readLocked has released the mutex, so it may call contents() or reads()
// without deadlocking.
platform::IoResult MemoryDisk::read(std::uint64_t offset, std::span<std::byte> buffer) {
    platform::IoResult result = readLocked(offset, buffer);
    if (transferHook_) transferHook_();
    return result;
}

platform::IoResult MemoryDisk::write(std::uint64_t offset, std::span<const std::byte> data) {
    platform::IoResult result = writeLocked(offset, data);
    if (transferHook_) transferHook_();
    return result;
}

platform::IoResult MemoryDisk::readLocked(std::uint64_t offset, std::span<std::byte> buffer) {
    if (readDelay_.count() > 0) std::this_thread::sleep_for(readDelay_);
    std::lock_guard lock(mutex_);
    // Checks the offset first and then compares the size with the room left, so offset + size is
    // never computed and cannot overflow.
    bool ok = offset <= bytes_.size() && buffer.size() <= bytes_.size() - offset &&
              !covers(unreadable_, offset, buffer.size());
    if (ok && !buffer.empty()) {
        std::uint64_t first = offset / bytesPerSector_;
        std::uint64_t last = (offset + buffer.size() - 1) / bytesPerSector_;
        // Every weak sector in range with failures left fails the read, but only reads no larger
        // than countedReadLimit_ use up a failure. With addWeak(5, 2) and a limit of 512, two
        // 512-byte reads of sector 5 fail and the third succeeds, while a 4096-byte read over it
        // fails without counting.
        for (auto it = weak_.lower_bound(first); it != weak_.end() && it->first <= last; ++it) {
            if (it->second > 0) {
                ok = false;
                if (buffer.size() <= countedReadLimit_) --it->second;
            }
        }
    }
    reads_.push_back({offset, buffer.size(), ok});
    if (!ok) return platform::IoResult::failure(EIO);
    std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return {};
}

platform::IoResult MemoryDisk::writeLocked(std::uint64_t offset, std::span<const std::byte> data) {
    if (writeDelay_.count() > 0) std::this_thread::sleep_for(writeDelay_);
    std::lock_guard lock(mutex_);
    bool ok = offset <= bytes_.size() && data.size() <= bytes_.size() - offset && !covers(unwritable_, offset, data.size());
    // A refusal wins over EIO in the returned error, and an empty write is never refused.
    const bool refused = !data.empty() && offset + data.size() > refusedFrom_;
    writes_.push_back({offset, data.size(), ok && !refused});
    if (refused) return platform::IoResult::failure(refusalError_);
    if (!ok) return platform::IoResult::failure(EIO);
    std::memcpy(bytes_.data() + offset, data.data(), data.size());
    return {};
}

}  // namespace vesk::test
