#include "platform/AlignedBuffer.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace vesk::platform {
namespace {

// From here on a block is mapped on its own.
constexpr std::size_t kMappedBytes = 1u << 20;

std::size_t roundedUp(std::size_t bytes) {
    const std::size_t rounded = (bytes + kDirectIoAlignment - 1) / kDirectIoAlignment * kDirectIoAlignment;
    return rounded == 0 ? kDirectIoAlignment : rounded;
}

}  // namespace

void* allocateIoMemory(std::size_t bytes, bool zeroed) {
    if (bytes > SIZE_MAX - kDirectIoAlignment) throw std::bad_alloc();
    const std::size_t rounded = roundedUp(bytes);
    if (rounded >= kMappedBytes) {
        // Mapped memory is page-aligned and already zero.
        void* memory = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return memory;
    }
    void* memory = std::aligned_alloc(kDirectIoAlignment, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    if (zeroed) std::memset(memory, 0, rounded);
    return memory;
}

std::size_t ioMemoryFootprint(std::size_t bytes) {
    const std::size_t rounded = roundedUp(bytes);
    // An aligned block from the C library may leave up to one alignment unused before it.
    return rounded >= kMappedBytes ? rounded : rounded + kDirectIoAlignment;
}

void releaseIoMemory(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) return;
    const std::size_t rounded = roundedUp(bytes);
    if (rounded >= kMappedBytes) {
        ::munmap(memory, rounded);
        return;
    }
    std::free(memory);
}

}  // namespace vesk::platform
