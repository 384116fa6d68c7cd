#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace vesk::platform {

// Memory aligned for direct I/O on any block device we meet (logical blocks up to 4 KiB, and
// the page size).
inline constexpr std::size_t kDirectIoAlignment = 4096;

class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) : size_(size) {
        std::size_t rounded = (size + kDirectIoAlignment - 1) / kDirectIoAlignment * kDirectIoAlignment;
        if (rounded == 0) rounded = kDirectIoAlignment;
        data_ = static_cast<std::byte*>(std::aligned_alloc(kDirectIoAlignment, rounded));
        if (data_ == nullptr) throw std::bad_alloc();
        std::memset(data_, 0, rounded);
    }
    AlignedBuffer(AlignedBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer() { std::free(data_); }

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
        std::size_t bytes = (count * sizeof(T) + kDirectIoAlignment - 1) / kDirectIoAlignment * kDirectIoAlignment;
        void* memory = std::aligned_alloc(kDirectIoAlignment, bytes == 0 ? kDirectIoAlignment : bytes);
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }

    template <typename U>
    bool operator==(const DirectIoAllocator<U>&) const noexcept { return true; }
};

// Bytes owned by the engine between stages: archives and inflated units.
using ByteBuffer = std::vector<std::byte, DirectIoAllocator<std::byte>>;

}  // namespace vesk::platform
