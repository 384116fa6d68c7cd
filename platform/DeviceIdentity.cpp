/*
 * Builds a DeviceIdentity from one stat result, whether it comes from fstat of a descriptor or
 * stat of a path. Regular files are known by device, inode and size. Block devices are known by
 * device number plus sysfs attributes read under /sys/dev/block/major:minor. identityDifference
 * then names the first field in which two such identities disagree.
 */
#include "platform/DeviceIdentity.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/BlockGeometry.h"
#include "platform/TextFile.h"

namespace vesk::platform {
namespace {

std::string sysfsFolderOf(std::uint64_t device) {
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Strips spaces, tabs and line ends from both ends, for example "  512\n" becomes "512"; text that
// is all whitespace, or empty, becomes empty.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string attribute(const std::string& path) {
    return trimmed(readSmallTextFile(path));
}

std::uint64_t numberAttribute(const std::string& path) {
    const std::string text = attribute(path);
    std::uint64_t value = 0;
    // When the text is empty or does not start with a digit, from_chars leaves value at 0, so a
    // missing attribute reads as 0, the same as "none kept".
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<DeviceIdentity> identityOf(const struct stat& st) {
    DeviceIdentity identity;
    if (S_ISREG(st.st_mode)) {
        // A regular file gets no disk sequence, serial or loop facts, so those stay at their
        // defaults and compare equal between two files.
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.sizeBytes = static_cast<std::uint64_t>(st.st_size);
        return identity;
    }
    if (!S_ISBLK(st.st_mode)) {
        errno = ENODEV;
        return std::nullopt;
    }
    identity.blockDevice = true;
    identity.device = st.st_rdev;
    // sysfs, which every user may read, so that the identity is the same whoever asks and
    // whether or not the device is open.
    const std::string folder = sysfsFolderOf(st.st_rdev);
    // Without a sysfs entry the size stays 0, and the other attributes read as empty or 0.
    if (auto facts = sysfsBlockFacts(st.st_rdev)) identity.sizeBytes = facts->sizeBytes;
    identity.diskSequence = numberAttribute(folder + "/diskseq");
    // Takes the first of these attributes that is non-empty, and leaves serial empty when none is.
    for (const char* name : {"/device/serial", "/serial", "/device/wwid"}) {
        identity.serial = attribute(folder + name);
        if (!identity.serial.empty()) break;
    }
    identity.loopBackingFile = attribute(folder + "/loop/backing_file");
    if (!identity.loopBackingFile.empty()) {
        identity.loopOffset = numberAttribute(folder + "/loop/offset");
        identity.loopSizeLimit = numberAttribute(folder + "/loop/sizelimit");
    }
    return identity;
}

}  // namespace

std::optional<DeviceIdentity> identityOfDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return identityOf(st);
}

std::optional<DeviceIdentity> identityAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identityOf(st);
}

// Checks run from the coarsest difference to the finest, and only the first one found is named.
// The result is empty exactly when every field of DeviceIdentity is equal, matching operator==.
std::string identityDifference(const DeviceIdentity& chosen, const DeviceIdentity& found) {
    if (chosen.blockDevice != found.blockDevice) return "the kind of storage";
    if (chosen.device != found.device || chosen.inode != found.inode)
        return chosen.blockDevice ? "the device number" : "the file";
    if (chosen.diskSequence != found.diskSequence) return "the disk sequence number (the medium was changed)";
    if (chosen.loopBackingFile != found.loopBackingFile || chosen.loopOffset != found.loopOffset ||
        chosen.loopSizeLimit != found.loopSizeLimit)
        return "the file the loop device serves";
    if (chosen.serial != found.serial) return "the serial number";
    if (chosen.sizeBytes != found.sizeBytes) return "the size";
    return {};
}

}  // namespace vesk::platform
