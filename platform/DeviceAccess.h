#pragma once

#include <cerrno>
#include <functional>
#include <string>

#include "platform/FileHandle.h"

namespace vesk::platform {

// Opens a device for a user who may not open it himself: the system's disk service, which asks
// the system's policy and hands back a descriptor. The descriptor, or -1 with errno (EACCES when
// the policy refused).
using DeviceOpener = std::function<int(const std::string& path, int flags)>;

// The programs install the opener once, before any disk is opened.
void setDeviceOpener(DeviceOpener opener);

// Opens a block device: directly as root (or for a user the device's permissions let in),
// otherwise through the installed opener. Like FileHandle::open otherwise.
FileHandle openBlockDevice(const std::string& path, int flags);

// Whether an open of `path` failed because the system did not allow this user access to the
// block device there.
bool accessRefused(int error, const std::string& path);

}  // namespace vesk::platform
