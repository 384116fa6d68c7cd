#pragma once

#include <memory>
#include <string>

#include "platform/IoHandle.h"

namespace vesk::platform {

// A new image: created or, when it exists, truncated to nothing (the caller has asked before
// overwriting), so an older, longer file leaves no stale sectors behind. Null with errno on failure.
std::unique_ptr<IoHandle> createImageFile(const std::string& path);

// An existing image, for reading. Null with errno on failure.
std::unique_ptr<IoHandle> openImageFile(const std::string& path);

}  // namespace vesk::platform
