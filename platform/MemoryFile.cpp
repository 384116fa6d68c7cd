/*
 * Builds in-memory files from bytes the program holds and names them by a path that reopens them.
 */
#include "platform/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::platform {

FileHandle memoryFileWithStart(std::uint64_t size, std::span<const std::byte> start) {
    FileHandle file(::memfd_create("vesk-disk-start", MFD_CLOEXEC));
    if (!file.valid()) return file;
    int error = 0;
    if (start.size() > size)
        error = EINVAL;
    else if (::ftruncate(file.fd(), static_cast<off_t>(size)) != 0)
        error = errno;
    else if (auto written = writeFully(file.fd(), 0, start); !written)
        error = written.error;
    // The error is kept aside because close may change errno; the caller gets an invalid handle.
    if (error != 0) {
        file.close();
        errno = error;
    }
    return file;
}

std::string pathOfDescriptor(const FileHandle& handle) { return "/proc/self/fd/" + std::to_string(handle.fd()); }

}  // namespace vesk::platform
