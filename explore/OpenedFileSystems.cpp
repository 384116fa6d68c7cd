/*
 * Opens and closes the file systems inside the partition files of a mounted image view. Opening
 * lists the "pN" files in number order, probes each one's type and hands the mountable ones to the
 * opener. Closing ignores any record of what was opened: it searches the kernel's loop devices for
 * those whose backing file is a partition file of the view. The opener then unmounts and detaches
 * each one.
 */
#include "explore/OpenedFileSystems.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystems/FileSystemProbe.h"
#include "platform/BlockDevices.h"
#include "platform/Folders.h"
#include "platform/ReadOnlyLoop.h"

namespace vesk::explore {
namespace {

// The number of a partition file's name "pN"; 0 for any other name.
unsigned partitionNumber(const std::string& name) {
    // Only "p1" to "p999" pass; "p0", "disk" and "p1234" give 0, so they count as no partition.
    if (name.size() < 2 || name[0] != 'p' || name.size() > 4) return 0;
    unsigned number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return number;
}

std::vector<std::string> partitionFiles(const std::string& viewFolder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form makes an unreadable folder yield no names instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(viewFolder, error)) {
        const std::string name = entry.path().filename();
        if (partitionNumber(name) != 0) names.push_back(name);
    }
    // Sorted by number, not by text, so "p10" comes after "p2".
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return partitionNumber(a) < partitionNumber(b); });
    return names;
}

// Empty when the file cannot be opened or its size read; the probe sees the whole file, from byte
// 0 to its size.
std::string fileSystemType(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat facts {};
    std::string type;
    if (::fstat(fd, &facts) == 0)
        type = filesystems::probeFileSystem({file, fd, 0, static_cast<std::uint64_t>(facts.st_size)}).type;
    ::close(fd);
    return type;
}

bool mountable(const std::string& type) {
    // Swap, volume-group or array members (types ending "_member") and encrypted volumes
    // ("crypto_...") hold nothing to mount.
    return !type.empty() && type != "swap" && !type.ends_with("_member") && !type.starts_with("crypto_");
}

}  // namespace

std::vector<OpenedFileSystem> openFileSystems(const std::string& viewFolder, FileSystemOpener& opener) {
    std::vector<OpenedFileSystem> opened;
    // The resolved path is what the loop device records as its backing file, which
    // closeFileSystems later matches against.
    const std::string view = platform::resolvedPath(viewFolder);
    for (const std::string& name : partitionFiles(view)) {
        const std::string type = fileSystemType(view + "/" + name);
        if (!mountable(type)) continue;
        const FileSystemOpener::Opened result = opener.open(view + "/" + name, type);
        opened.push_back({name, type, result.problem.empty() ? result.folder : std::string(), result.problem});
    }
    return opened;
}

std::vector<std::string> closeFileSystems(const std::string& viewFolder, FileSystemOpener& opener) {
    std::vector<std::string> problems;
    const std::string prefix = platform::resolvedPath(viewFolder) + "/";
    for (const platform::BlockDeviceEntry& entry : platform::listBlockDevices()) {
        const std::string& backing = entry.loopBackingFile;
        // The trailing "/" keeps a folder "/x" from matching files under "/x2", and the number
        // test skips "disk" and any other name that is not "pN".
        if (!backing.starts_with(prefix) || partitionNumber(backing.substr(prefix.size())) == 0) continue;
        std::string problem = opener.close(entry.deviceNode, platform::mountPointsOf(entry.deviceNode));
        // A close that reports success still counts as a problem while the loop device keeps its
        // backing file.
        if (problem.empty() && !platform::waitUntilLoopIsFree(entry.deviceNode))
            problem = entry.deviceNode + " still holds " + backing;
        if (!problem.empty()) problems.push_back(problem);
    }
    return problems;
}

}  // namespace vesk::explore
