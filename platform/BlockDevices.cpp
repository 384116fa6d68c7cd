/*
 * Collects the raw facts of each /sys/block entry from sysfs attribute files, the driver link and
 * the udev property database. It also sizes a device by asking the device itself, or sysfs when
 * the user may not open it. listBlockDevices opens one udev context for the whole scan and fills
 * one entry per directory item. Without udev, entries still carry their sysfs text.
 */
#include "platform/BlockDevices.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/BlockGeometry.h"
#include "platform/FileHandle.h"

namespace vesk::platform {
namespace {

// A missing file and an empty one both give "". Only trailing newlines and NULs go, so "ATA   \n"
// becomes "ATA   " with its inner spaces kept.
std::string readAttribute(const std::string& path) {
    FileHandle handle = FileHandle::open(path, O_RDONLY);
    if (!handle.valid()) return {};
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(handle.fd(), chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

// readlink writes no terminator, so the string is built from the returned length;
// "../../bus/virtio/drivers/virtio_blk" gives "virtio_blk".
std::string linkBaseName(const std::string& path) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string link(target, static_cast<std::size_t>(n));
    auto slash = link.rfind('/');
    return slash == std::string::npos ? link : link.substr(slash + 1);
}

// One deleter overloaded for both udev handle types, so either fits a unique_ptr.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// Looks the disk up by its sysfs name, such as "sda"; when there is no context or no such device,
// `into` stays as it was.
void readUdevProperties(udev* context, const std::string& name, std::map<std::string, std::string>& into) {
    if (context == nullptr) return;
    std::unique_ptr<udev_device, UdevDeleter> device(
        udev_device_new_from_subsystem_sysname(context, "block", name.c_str()));
    if (!device) return;
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const char* key = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (key != nullptr && value != nullptr) into[key] = value;
    }
}

}  // namespace

// A failed udev_new leaves the context null, which readUdevProperties accepts; an unreadable
// directory gives an empty list.
std::vector<BlockDeviceEntry> listBlockDevices(const std::string& sysBlockRoot, const std::string& deviceRoot) {
    std::vector<BlockDeviceEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(sysBlockRoot.c_str()), ::closedir);
    if (!directory) return entries;
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    while (dirent* item = ::readdir(directory.get())) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string base = sysBlockRoot + "/" + name;
        BlockDeviceEntry entry;
        entry.name = name;
        entry.deviceNode = deviceRoot + "/" + name;
        entry.sysfsModel = readAttribute(base + "/device/model");
        entry.sysfsVendor = readAttribute(base + "/device/vendor");
        entry.sysfsSerial = readAttribute(base + "/device/serial");
        // When device/serial is missing or empty, the serial attribute of the disk's own folder is
        // tried.
        if (entry.sysfsSerial.empty()) entry.sysfsSerial = readAttribute(base + "/serial");
        entry.loopBackingFile = readAttribute(base + "/loop/backing_file");
        entry.driver = linkBaseName(base + "/device/driver");
        readUdevProperties(context.get(), name, entry.udevProperties);
        entries.push_back(std::move(entry));
    }
    return entries;
}

unsigned long long deviceSizeBytes(const std::string& deviceNode) {
    FileHandle handle = FileHandle::open(deviceNode, O_RDONLY | O_NONBLOCK);
    if (!handle.valid()) {
        // A user who may not open the disk still sees its size, as root does.
        struct stat st {};
        // Only a permission error falls back; stat yields the device number that sysfs is keyed
        // by, and any other failure gives 0.
        if ((errno != EACCES && errno != EPERM) || ::stat(deviceNode.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
        auto facts = sysfsBlockFacts(st.st_rdev);
        return facts ? facts->sizeBytes : 0;
    }
    std::uint64_t size = 0;
    // If the size query fails, this returns 0, just as a failed open does.
    return sizeOf(handle.fd(), size).ok() ? size : 0;
}

}  // namespace vesk::platform
