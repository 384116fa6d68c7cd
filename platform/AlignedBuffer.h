#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

namespace vesk::platform {

// Memory aligned for direct I/O on any block device we meet (logical blocks up to 4 KiB, and
// the page size).
inline constexpr std::size_t kDirectIoAlignment = 4096;

// Memory aligned for direct I/O, of at least `bytes` (rounded up to the alignment), zero-filled
// when asked; throws std::bad_alloc. Large blocks are mapped from the system and go back to it when
// released: units and records of megabytes come and go all the time, and the C library would
// keep them once freed, so that a bounded number of bytes in flight would not bound memory.
void* allocateIoMemory(std::size_t bytes, bool zeroed);
void releaseIoMemory(void* memory, std::size_t bytes) noexcept;
// The memory an allocation of `bytes` takes at most, alignment and the C library's slack
// included: a block of 100 bytes still holds pages of its own.
std::size_t ioMemoryFootprint(std::size_t bytes);

class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) : data_(static_cast<std::byte*>(allocateIoMemory(size, true))), size_(size) {}
    AlignedBuffer(AlignedBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
        if (this != &other) {
            releaseIoMemory(data_, size_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer() { releaseIoMemory(data_, size_); }

    std::byte* data() { return data_; }
    const std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<std::byte> span() { return {data_, size_}; }
    std::span<const std::byte> span() const { return {data_, size_}; }

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// Allocator for byte vectors that may go straight to a direct-I/O device without a bounce copy.
template <typename T>
struct DirectIoAllocator {
    using value_type = T;
    DirectIoAllocator() = default;
    template <typename U>
    DirectIoAllocator(const DirectIoAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocateIoMemory(count * sizeof(T), false));
    }
    void deallocate(T* memory, std::size_t count) noexcept { releaseIoMemory(memory, count * sizeof(T)); }

    template <typename U>
    bool operator==(const DirectIoAllocator<U>&) const noexcept { return true; }
};

// Bytes owned by the engine between stages: archives and inflated units.
using ByteBuffer = std::vector<std::byte, DirectIoAllocator<std::byte>>;

}  // namespace vesk::platform
