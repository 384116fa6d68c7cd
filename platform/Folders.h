#pragma once

#include <optional>
#include <string>

namespace vesk::platform {

// The name of the entry of `folder` that equals `name` without regard to case; nothing when the
// folder holds none or cannot be read.
std::optional<std::string> findEntryIgnoringCase(const std::string& folder, const std::string& name);

// True when the file can be opened for reading now.
bool canOpenForReading(const std::string& path);

}  // namespace vesk::platform
