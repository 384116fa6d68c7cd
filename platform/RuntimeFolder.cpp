/*
 * Chooses a folder for one user's files and checks that it is a real directory, owned by the real
 * user, with no group or other write bit.
 */
#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::platform {

unsigned currentUserId() { return static_cast<unsigned>(::getuid()); }

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a symbolic link fails the directory test.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool makePrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    // An existing path is accepted here and then must still pass isPrivateFolder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(path);
}

std::string userRuntimeFolder(const std::string& runtimeDir, const std::string& tempRoot, const std::string& name) {
    if (!runtimeDir.empty() && runtimeDir.front() == '/' && isPrivateFolder(runtimeDir)) return runtimeDir;
    // With "/tmp", "vesk" and user 1000 this gives "/tmp/vesk-1000".
    return tempRoot + "/" + name + "-" + std::to_string(currentUserId());
}

}  // namespace vesk::platform
