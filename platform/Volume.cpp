/*
 * Runs statfs or statvfs on a path and walks up to shorter parents until one call succeeds, so a
 * path that does not exist yet is judged by the folder it would land in. The result then gives the
 * file system type or the free space.
 */
#include "platform/Volume.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace vesk::platform {
namespace {

constexpr long kMsdosSuperMagic = 0x4d44;

// The path itself, or its nearest existing parent folder.
template <typename Query>
bool queryNearest(std::string path, Query query) {
    while (true) {
        if (query(path)) return true;
        auto slash = path.rfind('/');
        // A relative name with no slash left falls back to the current folder, unless it already
        // was "."; for example, "a/b" tries "a/b", then "a", then ".".
        if (slash == std::string::npos) return path != "." && query(".");
        if (slash == 0) return query("/");
        path.resize(slash);
    }
}

}  // namespace

bool isFat32Volume(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    struct statfs fs {};
    if (!queryNearest(path, [&](const std::string& p) { return ::statfs(p.c_str(), &fs) == 0; }))
        return false;
    return fs.f_type == kMsdosSuperMagic;
}

std::optional<std::uint64_t> availableBytes(const std::string& path) {
    struct statvfs vfs {};
    if (!queryNearest(path.empty() ? std::string(".") : path,
                      [&](const std::string& p) { return ::statvfs(p.c_str(), &vfs) == 0; }))
        return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace vesk::platform
