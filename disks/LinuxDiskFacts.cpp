/*
 * Lists the machine's block devices and turns each one that is a disk into a DiskFact. Entries
 * come from platform::listBlockDevices and are sorted by deviceNameLess. identifyBlockDevice drops
 * non-disks and picks the model and serial texts. factOf then adds the device's disk sequence and
 * geometry, which it reads from the device node itself. The model falls back from udev's ID_MODEL
 * to the sysfs model to a name built from the device's kind. The serial falls back from
 * ID_SERIAL_SHORT to the sysfs serial.
 */
#include "disks/LinuxDiskFacts.h"

#include <algorithm>
#include <cctype>

#include "platform/BlockGeometry.h"
#include "platform/DeviceIdentity.h"

namespace vesk::disks {
namespace {

// rfind starting at position 0 can only match at index 0, so this is a prefix test that never
// scans the rest of the text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A missing udev property gives an empty string, so callers treat absent and empty the same way.
std::string property(const platform::BlockDeviceEntry& entry, const char* key) {
    auto it = entry.udevProperties.find(key);
    return it == entry.udevProperties.end() ? std::string() : it->second;
}

// Gives an empty string for empty or whitespace-only text; here it is only used to test whether a
// value has any content.
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "/var/img/disk.img" gives "disk.img"; a path without a slash is returned whole.
std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name for disks whose hardware tells none.
std::string describeKind(const platform::BlockDeviceEntry& entry) {
    const std::string& name = entry.name;
    // A trailing " (deleted)" is cut before the base name is taken, so "/tmp/a.img (deleted)"
    // becomes "Loop device (a.img)". The size test keeps a text that is exactly " (deleted)" as it
    // is.
    if (startsWith(name, "loop")) {
        std::string file = entry.loopBackingFile;
        const std::string deleted = " (deleted)";
        if (file.size() > deleted.size() && file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
            file.resize(file.size() - deleted.size());
        return "Loop device (" + baseName(file) + ")";
    }
    // Tests go by driver or name prefix and the first match wins; any other name gets the plain
    // "Disk (name)".
    if (entry.driver == "virtio_blk" || startsWith(name, "vd")) return "Virtio disk (" + name + ")";
    if (startsWith(name, "xvd")) return "Xen disk (" + name + ")";
    if (startsWith(name, "nbd")) return "Network block device (" + name + ")";
    if (startsWith(name, "dm-")) return "Mapped device (" + name + ")";
    if (startsWith(name, "md")) return "RAID array (" + name + ")";
    if (startsWith(name, "mmcblk")) return "Memory card (" + name + ")";
    return "Disk (" + name + ")";
}

}  // namespace

// Compares runs of digits by value and everything else character by character. For "loop2" against
// "loop10", "loop" is equal, then the run "2" is shorter than "10", so the result is true.
bool deviceNameLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            // Leading zeros are stripped, but at least one digit is kept: "007" becomes "7" and
            // "000" becomes "0", because min() with size-1 stops the erase before the last digit.
            numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size() - 1));
            numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size() - 1));
            // Once zeros are stripped, the longer run is the larger number; runs of equal length
            // compare correctly as text. Equal values such as "01" and "1" fall through and
            // comparison goes on after them.
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        // A digit meeting a non-digit, or two differing non-digits, is ordered by character code.
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // If one name is a prefix of the other, the shorter comes first: "sd" before "sda". Equal
    // remainders give false, as a strict ordering needs.
    return a.size() - i < b.size() - j;
}

// Nothing for zram and RAM disks, or for a loop device with no backing file. Any other entry gets
// its device node as its name, plus model and serial texts.
std::optional<DiskIdentity> identifyBlockDevice(const platform::BlockDeviceEntry& entry) {
    const std::string& name = entry.name;
    // Any name that starts with "ram" is left out.
    if (startsWith(name, "zram") || startsWith(name, "ram")) return std::nullopt;
    // A loop device whose backing-file text is empty or blank is not attached to anything.
    if (startsWith(name, "loop") && trimmed(entry.loopBackingFile).empty()) return std::nullopt;

    DiskIdentity identity;
    // The identity is named by its device node path, not by the short /sys/block name.
    identity.deviceName = entry.deviceNode;
    std::string model = property(entry, "ID_MODEL");
    // Underscores in the udev model become spaces before the emptiness test, so a model made only
    // of underscores counts as blank and falls back.
    std::replace(model.begin(), model.end(), '_', ' ');
    if (trimmed(model).empty()) model = entry.sysfsModel;
    if (trimmed(model).empty()) model = describeKind(entry);
    identity.model = model;
    // The serial has no kind-based fallback and may stay empty.
    std::string serial = property(entry, "ID_SERIAL_SHORT");
    if (trimmed(serial).empty()) serial = entry.sysfsSerial;
    identity.serial = serial;
    return identity;
}

// Empty for entries that identifyBlockDevice rejects. The backing file is copied untrimmed, "
// (deleted)" included. Disk sequence and geometry are filled only when the platform can give them;
// otherwise those fields keep the DiskFact defaults.
std::optional<DiskFact> LinuxDiskFacts::factOf(const platform::BlockDeviceEntry& entry) {
    auto identity = identifyBlockDevice(entry);
    if (!identity) return std::nullopt;
    DiskFact fact;
    fact.deviceName = identity->deviceName;
    fact.model = identity->model;
    fact.serial = identity->serial;
    fact.backingFile = entry.loopBackingFile;
    if (auto identity = platform::identityAt(entry.deviceNode)) fact.diskSequence = identity->diskSequence;
    // Size and sector fields are taken only when the query succeeds and the node is a block
    // device; a regular file at the node leaves them unset.
    if (auto geometry = platform::queryGeometry(entry.deviceNode); geometry && geometry->isBlockDevice) {
        fact.sizeBytes = geometry->sizeBytes;
        fact.bytesPerSector = static_cast<std::uint32_t>(geometry->bytesPerSector);
        fact.sectorsPerTrack = static_cast<std::uint32_t>(geometry->sectorsPerTrack);
    }
    return fact;
}

// Sorting happens before filtering, so the facts come out in natural name order: loop2, loop10,
// sda, sdb. Every listed device is opened for its identity and geometry.
std::vector<DiskFact> LinuxDiskFacts::disks() {
    std::vector<platform::BlockDeviceEntry> entries = platform::listBlockDevices(sysBlockRoot_, deviceRoot_);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return deviceNameLess(a.name, b.name); });
    std::vector<DiskFact> facts;
    for (const auto& entry : entries)
        if (auto fact = factOf(entry)) facts.push_back(std::move(*fact));
    return facts;
}

// Matches the full device node path, not the short name, and uses the first match without sorting.
// Gives nothing when no node matches or when the matching entry is not a disk.
std::optional<DiskFact> LinuxDiskFacts::disk(const std::string& deviceName) {
    // Only the one device is opened for its size.
    for (const auto& entry : platform::listBlockDevices(sysBlockRoot_, deviceRoot_))
        if (entry.deviceNode == deviceName) return factOf(entry);
    return std::nullopt;
}

}  // namespace vesk::disks
