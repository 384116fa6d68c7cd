#pragma once

#include <cerrno>
#include <cstdint>

namespace vesk::platform {

// Outcome of one call across the OS boundary. `error` is the errno seen, 0 on success.
// A transfer that ended early without an errno (end of file) carries EIO-free code kShortTransfer.
struct IoResult {
    static constexpr int kShortTransfer = -1;

    int error = 0;

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }

    static IoResult success() { return {}; }
    static IoResult failure(int code) { return {code}; }
};

// Whether a failed write means that no later write can succeed either: the storage is full,
// read-only or gone, rather than one spot of it bad.
inline bool refusesEveryWrite(int error) {
    return error == ENOSPC || error == EDQUOT || error == EROFS || error == ENXIO || error == ENODEV;
}

}  // namespace vesk::platform
