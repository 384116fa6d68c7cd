#include "platform/StorageProbe.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/loop.h>
#include <memory>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/BlockGeometry.h"
#include "platform/FileHandle.h"

namespace vesk::platform {
namespace {

constexpr unsigned kLoopMajor = 7;
// Deeper stacks than this (a loop device over a file on a mapped device over a RAID member ...)
// are not followed further.
constexpr int kMaxStackDepth = 8;

std::string readWholeText(const std::string& path) {
    FileHandle handle = FileHandle::open(path, O_RDONLY);
    if (!handle.valid()) return {};
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(handle.fd(), chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

std::vector<std::string> directoryEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return names;
    while (dirent* entry = ::readdir(directory.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "8:1\n" as a device number; 0 when it is not one.
std::uint64_t parseDeviceNumber(const std::string& text) {
    unsigned major = 0, minor = 0;
    char colon = 0;
    std::istringstream in(text);
    if (!(in >> major >> colon >> minor) || colon != ':') return 0;
    return makedev(major, minor);
}

std::string sysfsFolderOf(std::uint64_t device) {
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::optional<std::uint64_t> readNumber(const std::string& path) {
    std::istringstream in(readWholeText(path));
    std::uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::uint64_t plusSaturated(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// What a bound loop device serves: a block device (the backing node's st_rdev; the st_dev of a
// node is only that of devtmpfs) or a file, from `offset` on.
struct LoopBacking {
    std::uint64_t device = 0;
    std::optional<FileIdentity> file;
    std::uint64_t offset = 0;
};

// Nothing for a device that is not a bound loop device. A backing file that cannot be found by
// its name (deleted, or in another mount namespace) leaves both `device` and `file` unknown.
std::optional<LoopBacking> loopBackingOf(std::uint64_t device) {
    const std::string folder = sysfsFolderOf(device) + "/loop";
    const std::string name = firstLine(readWholeText(folder + "/backing_file"));
    if (name.empty()) return std::nullopt;
    LoopBacking backing;
    backing.offset = readNumber(folder + "/offset").value_or(0);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return backing;
    if (S_ISBLK(st.st_mode)) backing.device = st.st_rdev;
    else backing.file = FileIdentity{st.st_dev, st.st_ino};
    return backing;
}

// Spans of `device` from `offset` for `length` bytes, and of what lies beneath them. `servedFile`
// is what LOOP_GET_STATUS64 said of the file `device` serves, surer than its name in sysfs.
void addSpans(std::uint64_t device, std::uint64_t offset, std::uint64_t length, int depth,
              const std::optional<FileIdentity>& servedFile, std::vector<StorageSpan>& spans) {
    spans.push_back({device, {}, offset, length});
    if (depth >= kMaxStackDepth) return;
    const std::string folder = sysfsFolderOf(device);
    if (::access((folder + "/partition").c_str(), F_OK) == 0) {
        // sysfs counts a partition's start in units of 512 bytes, whatever the sector size.
        const auto start = readNumber(folder + "/start");
        const std::uint64_t disk = parseDeviceNumber(readWholeText(folder + "/../dev"));
        if (start && disk != 0) addSpans(disk, plusSaturated(*start * 512, offset), length, depth + 1, {}, spans);
        return;
    }
    if (auto backing = loopBackingOf(device)) {
        const std::uint64_t below = plusSaturated(backing->offset, offset);
        if (backing->device != 0) {
            addSpans(backing->device, below, length, depth + 1, {}, spans);
        } else if (auto file = servedFile ? servedFile : backing->file) {
            spans.push_back({0, *file, below, length});
        }
        return;
    }
    // Where a mapped device keeps its bytes on its members is not read here: all of each counts.
    for (const auto& member : directoryEntries(folder + "/slaves"))
        if (std::uint64_t number = parseDeviceNumber(readWholeText(folder + "/slaves/" + member + "/dev")); number != 0)
            addSpans(number, 0, StorageSpan::kToTheEnd, depth + 1, {}, spans);
}

std::vector<StorageSpan> spansOfDevice(std::uint64_t device, const std::optional<FileIdentity>& servedFile = {}) {
    std::vector<StorageSpan> spans;
    const std::uint64_t sectors = readNumber(sysfsFolderOf(device) + "/size").value_or(0);
    addSpans(device, 0, sectors == 0 ? StorageSpan::kToTheEnd : sectors * 512, 0, servedFile, spans);
    return spans;
}

std::vector<StorageSpan> onDevices(std::vector<StorageSpan> spans) {
    std::erase_if(spans, [](const StorageSpan& span) { return span.device == 0; });
    return spans;
}

// The disk's own number and those of its partitions, and what is stacked on any of them.
void collectStack(std::uint64_t device, std::vector<std::uint64_t>& devices, std::vector<std::string>& holders) {
    const std::string folder = sysfsFolderOf(device);
    devices.push_back(device);
    for (const auto& holder : directoryEntries(folder + "/holders")) holders.push_back(holder);
    for (const auto& name : directoryEntries(folder)) {
        const std::string child = folder + "/" + name;
        if (::access((child + "/partition").c_str(), F_OK) != 0) continue;
        if (std::uint64_t number = parseDeviceNumber(readWholeText(child + "/dev")); number != 0) {
            devices.push_back(number);
            for (const auto& holder : directoryEntries(child + "/holders")) holders.push_back(name + " by " + holder);
        }
    }
}

std::vector<std::string> swapAreasOn(const std::vector<std::uint64_t>& devices) {
    std::vector<std::string> areas;
    std::istringstream lines(readWholeText("/proc/swaps"));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::string name = line.substr(0, line.find_first_of(" \t"));
        struct stat st {};
        if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
        if (std::find(devices.begin(), devices.end(), static_cast<std::uint64_t>(st.st_rdev)) != devices.end())
            areas.push_back(name);
    }
    return areas;
}

// The devices elsewhere whose bytes meet `spans`, those of a device whose own stack (`devices`,
// `holders`) is gathered already: a device beneath it (a file system on the whole disk under a
// partition), a loop or mapped device stacked over it or over a range of a device beneath it (a
// loop device over the disk from 1 MiB on), and their partitions. Each goes into `devices`, and
// the stacked ones into `holders` too. A loop device over the same file is beside it, not on it.
void addDevicesMeeting(const std::vector<StorageSpan>& spans, std::vector<std::uint64_t>& devices,
                       std::vector<std::string>& holders) {
    const std::vector<StorageSpan> ownDevices = onDevices(spans);
    const std::string classFolder = "/sys/class/block";
    for (const auto& name : directoryEntries(classFolder)) {
        const std::uint64_t number = parseDeviceNumber(readWholeText(classFolder + "/" + name + "/dev"));
        if (number == 0 || std::find(devices.begin(), devices.end(), number) != devices.end()) continue;
        const std::vector<StorageSpan> theirs = spansOfDevice(number);
        if (!spansOverlap(theirs, spans)) continue;
        devices.push_back(number);
        const bool beneath = std::any_of(spans.begin(), spans.end(), [&](const StorageSpan& span) { return span.device == number; });
        const bool stacked = loopBackingOf(number) || !directoryEntries(classFolder + "/" + name + "/slaves").empty();
        const bool listed = std::any_of(holders.begin(), holders.end(), [&](const std::string& holder) {
            return holder == name || holder.ends_with(" by " + name);
        });
        if (!beneath && stacked && !listed && spansOverlap(onDevices(theirs), ownDevices)) holders.push_back(name);
    }
}

void probeBlockDevice(StorageProbe& probe, const struct stat& st) {
    probe.kind = StorageProbe::Kind::BlockDevice;
    probe.deviceNumber = st.st_rdev;
    if (auto geometry = queryGeometry(probe.path)) {
        probe.sizeBytes = geometry->sizeBytes;
        probe.bytesPerSector = geometry->bytesPerSector;
        probe.sectorsPerTrack = geometry->sectorsPerTrack;
    } else {
        probe.error = errno;
    }
    FileHandle handle = FileHandle::open(probe.path, O_RDONLY | O_NONBLOCK);
    if (handle.valid()) {
        int readOnly = 0;
        if (::ioctl(handle.fd(), BLKROGET, &readOnly) == 0) probe.readOnly = readOnly != 0;
        loop_info64 loop {};
        if (major(st.st_rdev) == kLoopMajor && ::ioctl(handle.fd(), LOOP_GET_STATUS64, &loop) == 0)
            probe.loopBacking = FileIdentity{loop.lo_device, loop.lo_inode};
    } else if (auto facts = sysfsBlockFacts(st.st_rdev)) {
        // A user who may not open the device: sysfs tells the same.
        probe.readOnly = facts->readOnly;
        struct stat backing {};
        const std::string file = firstLine(readWholeText(sysfsFolderOf(st.st_rdev) + "/loop/backing_file"));
        if (!file.empty() && ::stat(file.c_str(), &backing) == 0) probe.loopBacking = FileIdentity{backing.st_dev, backing.st_ino};
    }
    std::vector<std::uint64_t> devices;
    collectStack(st.st_rdev, devices, probe.holders);
    probe.spans = spansOfDevice(st.st_rdev, probe.loopBacking);
    addDevicesMeeting(probe.spans, devices, probe.holders);
    probe.mountPoints = mountPointsOf(readWholeText("/proc/self/mountinfo"), devices);
    probe.swapAreas = swapAreasOn(devices);
}

void addDevicesBelow(std::uint64_t device, int depth, std::vector<std::uint64_t>& found) {
    if (device == 0 || major(device) == 0 || depth > kMaxStackDepth) return;
    if (std::find(found.begin(), found.end(), device) != found.end()) return;
    found.push_back(device);
    const std::string folder = sysfsFolderOf(device);
    // The sysfs entry of a partition sits in its disk's folder ("..", taken after the link).
    if (::access((folder + "/partition").c_str(), F_OK) == 0)
        addDevicesBelow(parseDeviceNumber(readWholeText(folder + "/../dev")), depth + 1, found);
    for (const auto& member : directoryEntries(folder + "/slaves"))
        addDevicesBelow(parseDeviceNumber(readWholeText(folder + "/slaves/" + member + "/dev")), depth + 1, found);
    // A backing file that was deleted or lives in another mount namespace cannot be followed.
    const std::string backing = firstLine(readWholeText(folder + "/loop/backing_file"));
    struct stat st {};
    if (!backing.empty() && ::stat(backing.c_str(), &st) == 0)
        addDevicesBelow(S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev, depth + 1, found);
}


bool rangesMeet(const StorageSpan& a, const StorageSpan& b) {
    return a.length != 0 && b.length != 0 && a.offset < plusSaturated(b.offset, b.length) &&
           b.offset < plusSaturated(a.offset, a.length);
}

bool sameTarget(const StorageSpan& a, const StorageSpan& b) {
    if (a.device != 0 || b.device != 0) return a.device == b.device;
    return a.file.known() && a.file == b.file;
}

}  // namespace

bool spansOverlap(const std::vector<StorageSpan>& a, const std::vector<StorageSpan>& b) {
    for (const StorageSpan& x : a)
        for (const StorageSpan& y : b)
            if (sameTarget(x, y) && rangesMeet(x, y)) return true;
    return false;
}

std::string unescapeMountField(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> mountPointsOf(const std::string& mountInfo, const std::vector<std::uint64_t>& devices) {
    std::vector<std::string> points;
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // mount ID, parent ID, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parent, number, root, point;
        if (!(fields >> id >> parent >> number >> root >> point)) continue;
        std::uint64_t device = parseDeviceNumber(number);
        if (device != 0 && std::find(devices.begin(), devices.end(), device) != devices.end())
            points.push_back(unescapeMountField(point));
    }
    return points;
}

std::vector<std::uint64_t> blockDevicesHolding(const std::string& path) {
    std::vector<std::uint64_t> found;
    std::string existing = path.empty() ? std::string(".") : path;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return found;
        const auto slash = existing.find_last_of('/');
        if (slash == std::string::npos) existing = ".";
        else if (slash == 0) existing = "/";
        else existing.resize(slash);
        if (existing == "/" || existing == ".") {
            if (::stat(existing.c_str(), &st) != 0) return found;
            break;
        }
    }
    addDevicesBelow(st.st_dev, 0, found);
    return found;
}

std::uint64_t deviceNumberOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
    return st.st_rdev;
}

StorageProbe probeStorage(const std::string& path) {
    StorageProbe probe;
    probe.path = path;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        probe.error = path.empty() ? ENOENT : errno;
        if (!path.empty()) probe.storedOn = blockDevicesHolding(path);
        return probe;
    }
    probe.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    if (S_ISBLK(st.st_mode)) {
        probeBlockDevice(probe, st);
    } else if (S_ISREG(st.st_mode)) {
        probe.kind = StorageProbe::Kind::RegularFile;
        probe.sizeBytes = static_cast<std::uint64_t>(st.st_size);
        probe.allocatedBytes = static_cast<std::uint64_t>(st.st_blocks) * 512;
        struct statvfs volume {};
        probe.readOnly = ::access(path.c_str(), W_OK) != 0 ||
                         (::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0);
        probe.storedOn = blockDevicesHolding(path);
        // The file may grow: all of it counts.
        probe.spans = {{0, probe.identity, 0, StorageSpan::kToTheEnd}};
    } else if (S_ISDIR(st.st_mode)) {
        probe.kind = StorageProbe::Kind::Directory;
        probe.storedOn = blockDevicesHolding(path);
    } else {
        probe.kind = StorageProbe::Kind::Other;
    }
    return probe;
}

}  // namespace vesk::platform
