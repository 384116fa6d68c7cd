#pragma once

#include <memory>
#include <string>

#include "platform/IoHandle.h"

namespace vesk::platform {

// A new image: created or, when it exists, truncated to nothing (the caller has asked before
// overwriting), so an older, longer file leaves no stale sectors behind. The handle holds an
// exclusive lock on the file for its whole life; a file that another run holds is not touched
// and the call fails with EBUSY. Null with errno on failure.
std::unique_ptr<IoHandle> createImageFile(const std::string& path);

// An existing image, for reading, under a shared lock: an image that a run is still writing
// fails with EBUSY. Null with errno on failure.
std::unique_ptr<IoHandle> openImageFile(const std::string& path);

}  // namespace vesk::platform
