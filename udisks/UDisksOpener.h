#pragma once

#include <string>

namespace vesk::udisks {

// Opens a block device through UDisks2 on the system bus, the way the desktop's own disk tools
// do: the service asks polkit whether this user may, and hands back a descriptor opened with
// `flags` (the access mode picks "r", "w" or "rw"; O_DIRECT and O_EXCL are passed on). The call
// waits while a person authenticates. The descriptor (this process's own copy), or -1 with
// errno: EACCES when polkit refused, ENODEV when the service does not know the device, EIO when
// the service cannot be reached or fails.
int openDevice(const std::string& path, int flags);

}  // namespace vesk::udisks
