#pragma once

#include <memory>
#include <string>

#include "platform/IoHandle.h"

namespace vesk::platform {

// Opens a disk or a file to read back what was written to it from the storage itself, not from
// the page cache: with O_DIRECT where the file system allows it, otherwise after the file's
// cached pages were dropped (they must have been flushed). Reads whose offset and length are
// whole blocks of kDirectIoAlignment bypass the cache. The open claims nothing, so it also works
// while this process holds the disk exclusively for writing. Null with errno on failure.
std::unique_ptr<IoHandle> openUncachedForReading(const std::string& path);

}  // namespace vesk::platform
