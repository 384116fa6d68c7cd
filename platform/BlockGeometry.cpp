/*
 * Finds the size, sector size and sectors per track of a block device or regular file. It uses the
 * device's own ioctls and falls back to sysfs when opening the device is refused. sysfsBlockFacts
 * reads the /sys/dev/block folder named by the device's major and minor numbers. geometryFromSysfs
 * and deviceSizeBytes both use it.
 */
#include "platform/BlockGeometry.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

#include "platform/FileHandle.h"

namespace vesk::platform {

namespace {

// A missing or unparsable file gives nullopt rather than 0.
std::optional<std::uint64_t> readNumber(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// A device this user may not open: what sysfs says, as root's ioctls would.
std::optional<BlockGeometry> geometryFromSysfs(const std::string& path) {
    // stat and the sysfs reads may change errno, so the open's error is put back whenever the
    // fallback fails.
    const int openError = errno;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        errno = openError;
        return std::nullopt;
    }
    auto facts = sysfsBlockFacts(st.st_rdev);
    if (!facts) {
        errno = openError;
        return std::nullopt;
    }
    BlockGeometry geometry;
    geometry.isBlockDevice = true;
    geometry.sizeBytes = facts->sizeBytes;
    geometry.bytesPerSector = facts->bytesPerSector;
    // sysfs gives no track count, so the default stands.
    geometry.sectorsPerTrack = kDefaultSectorsPerTrack;
    return geometry;
}

}  // namespace

std::optional<SysfsBlockFacts> sysfsBlockFacts(std::uint64_t deviceNumber) {
    const std::string folder = "/sys/dev/block/" + std::to_string(major(deviceNumber)) + ":" +
                               std::to_string(minor(deviceNumber));
    // sysfs counts a device's size in units of 512 bytes, whatever its sector size.
    auto sectors = readNumber(folder + "/size");
    auto logical = readNumber(folder + "/queue/logical_block_size");
    if (!sectors || !logical) return std::nullopt;
    SysfsBlockFacts facts;
    // For example, a size of 2048 gives 1,048,576 bytes, even with a logical block size of 4096.
    facts.sizeBytes = *sectors * 512;
    facts.bytesPerSector = *logical;
    // A missing "ro" file counts as writable.
    facts.readOnly = readNumber(folder + "/ro").value_or(0) != 0;
    return facts;
}

std::optional<BlockGeometry> queryGeometry(const std::string& path) {
    FileHandle handle = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
    if (!handle.valid()) {
        if (errno == EACCES || errno == EPERM) return geometryFromSysfs(path);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(handle.fd(), &st) != 0) return std::nullopt;
    BlockGeometry geometry;
    // A regular file has only its length; isBlockDevice stays false.
    if (S_ISREG(st.st_mode)) {
        geometry.sizeBytes = static_cast<std::uint64_t>(st.st_size);
        return geometry;
    }
    if (!S_ISBLK(st.st_mode)) {
        // Character devices, pipes and the like are refused with ENODEV.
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
    // When the ioctl is unsupported or reports zero sectors, the default is kept.
    if (::ioctl(handle.fd(), HDIO_GETGEO, &hd) == 0 && hd.sectors != 0) geometry.sectorsPerTrack = hd.sectors;
    return geometry;
}

}  // namespace vesk::platform
