/*
 * Finds paths of the running program and makes relative paths absolute.
 */
#include "platform/ProgramPaths.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::platform {

std::string programDirectory() {
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the length it returns builds the string.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // A program directly under the root gives "/" rather than an empty folder.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
    std::string folder = buffer;
    // Avoids a doubled slash when the current directory is the root.
    return folder == "/" ? "/" + path : folder + "/" + path;
}


bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vesk::platform
