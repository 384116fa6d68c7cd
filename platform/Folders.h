#pragma once

#include <optional>
#include <string>

namespace vesk::platform {

// The name of the entry of `folder` that equals `name` without regard to case; nothing when the
// folder holds none or cannot be read.
std::optional<std::string> findEntryIgnoringCase(const std::string& folder, const std::string& name);

// True when the file can be opened for reading now.
bool canOpenForReading(const std::string& path);

// The folder a path names its file in ("." for a bare name).
std::string folderOf(const std::string& path);

// Whether `folder` is a folder this user may create files in.
bool isWritableFolder(const std::string& folder);

// Whether the path itself is a symbolic link (not followed).
bool isSymbolicLink(const std::string& path);

// The path with its folder's links and dots resolved, so that two names of one file compare
// equal also before the file exists; the path as it is when its folder cannot be resolved.
std::string resolvedPath(const std::string& path);

}  // namespace vesk::platform
