#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileIoHandle.h"
#include "platform/IoHandle.h"

namespace vesk::platform {

// Access rights as the job preparation asks for them.
enum DiskAccess : std::uint32_t {
    kGenericRead = 0x80000000u,
    kGenericWrite = 0x40000000u,
};

// Disks are opened as <raw-disk root>/<name>. The root is /dev; tests point it at a folder of
// disk files. Set before any open; not meant to change while a transfer runs.
void setRawDiskRoot(const std::string& root);
std::string rawDiskRoot();

// The name openRawDisk takes: the device name from its last '/' on ("/dev/sdb" gives "/sdb").
// A name without '/' is returned whole, and openRawDisk refuses it.
std::string diskNtName(const std::string& deviceName);

// The path openRawDisk opens for an NT name: <raw-disk root><name>. Nothing (errno EINVAL) for a
// name that is empty, does not begin with '/' or climbs out of the root.
std::optional<std::string> rawDiskPath(const std::string& ntName);

// Opens a disk by its NT name for `desiredAccess` (kGenericRead, kGenericWrite or both).
// Returns null with errno set on failure; EINVAL for a name that rawDiskPath refuses, without
// touching any device. Otherwise as openDiskPath.
std::unique_ptr<IoHandle> openRawDisk(const std::string& ntName, std::uint32_t desiredAccess);

// The same open for a full path (a block device or a file standing in for a disk). Block devices
// are opened with O_DIRECT. A disk opened for writing is this process's alone: a block device is
// opened with O_EXCL (EBUSY while it is mounted or another program holds it so), a file under an
// exclusive lock (EBUSY while another program holds one); a read-only device fails with EROFS
// before anything is opened for writing.
std::unique_ptr<FileIoHandle> openDiskPath(const std::string& path, std::uint32_t desiredAccess);

}  // namespace vesk::platform
