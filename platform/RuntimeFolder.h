#pragma once

#include <string>

namespace vesk::platform {

// The real user id of this process.
unsigned currentUserId();

// True when `path` is a folder (not a symbolic link to one) owned by this user that nobody else
// may write to: what lock files and sockets need so that no other user can replace them.
bool isPrivateFolder(const std::string& path);

// Makes `path` with mode 0700 when it is missing (its parent must exist); true when it then is a
// private folder.
bool makePrivateFolder(const std::string& path);

// Where this user's lock files and sockets live: `runtimeDir` (XDG_RUNTIME_DIR) when it is an
// absolute path to a private folder, else <tempRoot>/<name>-<uid>, which makePrivateFolder makes.
// A runtime folder that belongs to someone else (kept through sudo, say) is passed over.
std::string userRuntimeFolder(const std::string& runtimeDir, const std::string& tempRoot, const std::string& name);

}  // namespace vesk::platform
