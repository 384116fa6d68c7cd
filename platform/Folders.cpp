/*
 * Provides path helpers built on stat, lstat, access, realpath and directory reads. They find a
 * name in a folder regardless of case, split off a path's folder, test folders, links and
 * readability, and resolve a path by its folder only, so the path names a file that need not exist
 * yet.
 */
#include "platform/Folders.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileHandle.h"

namespace vesk::platform {
namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> findEntryIgnoringCase(const std::string& folder, const std::string& name) {
    // The unique_ptr closes the directory on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return std::nullopt;
    while (dirent* entry = ::readdir(directory.get())) {
        // Returns the first match in readdir order, with case compared byte by byte through
        // tolower; "." and ".." are entries too.
        if (equalsIgnoringCase(entry->d_name, name)) return std::string(entry->d_name);
    }
    return std::nullopt;
}

// The handle is closed again as soon as the check is made.
bool canOpenForReading(const std::string& path) { return FileHandle::open(path, O_RDONLY).valid(); }

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For example, "a/b/img" gives "a/b", "/img" gives "/", and "img" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isWritableFolder(const std::string& folder) {
    struct stat st {};
    // access tests write and search permission with the real user and group IDs, not the effective
    // ones.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool isSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string resolvedPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = folderOf(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    // Only the folder is resolved, so a last component that is itself a link keeps its name.
    // Example: "x/../img" becomes the absolute path of the current folder plus "/img".
    if (::realpath(folder.c_str(), resolved) == nullptr) return path;
    const std::string base = resolved;
    return (base == "/" ? base : base + "/") + name;
}

}  // namespace vesk::platform
