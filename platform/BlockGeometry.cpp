#include "platform/BlockGeometry.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/FileHandle.h"

namespace vesk::platform {

std::optional<BlockGeometry> queryGeometry(const std::string& path) {
    FileHandle handle = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
    if (!handle.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(handle.fd(), &st) != 0) return std::nullopt;
    BlockGeometry geometry;
    if (S_ISREG(st.st_mode)) {
        geometry.sizeBytes = static_cast<std::uint64_t>(st.st_size);
        return geometry;
    }
    if (!S_ISBLK(st.st_mode)) {
        errno = ENODEV;
        return std::nullopt;
    }
    geometry.isBlockDevice = true;
    if (::ioctl(handle.fd(), BLKGETSIZE64, &geometry.sizeBytes) != 0) return std::nullopt;
    int sectorSize = 0;
    if (::ioctl(handle.fd(), BLKSSZGET, &sectorSize) != 0) return std::nullopt;
    geometry.bytesPerSector = static_cast<std::uint64_t>(sectorSize);
    hd_geometry hd {};
    geometry.sectorsPerTrack = kDefaultSectorsPerTrack;
    if (::ioctl(handle.fd(), HDIO_GETGEO, &hd) == 0 && hd.sectors != 0) geometry.sectorsPerTrack = hd.sectors;
    return geometry;
}

}  // namespace vesk::platform
