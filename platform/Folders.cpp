#include "platform/Folders.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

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
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return std::nullopt;
    while (dirent* entry = ::readdir(directory.get())) {
        if (equalsIgnoringCase(entry->d_name, name)) return std::string(entry->d_name);
    }
    return std::nullopt;
}

bool canOpenForReading(const std::string& path) { return FileHandle::open(path, O_RDONLY).valid(); }

}  // namespace vesk::platform
