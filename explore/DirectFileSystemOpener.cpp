/*
 * Mounts a partition file read-only through a loop device into a folder under root_, and undoes
 * it. The first open makes one temporary image folder that later partitions share, each mounted in
 * a subfolder named after its file. On any failure the loop device is released and the image
 * folder removed if empty. close unmounts, removes the folders made under root_, and detaches the
 * device.
 */
#include "explore/DirectFileSystemOpener.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ReadOnlyLoop.h"
#include "platform/SystemText.h"

namespace vesk::explore {
namespace {

// Without a slash, rfind gives npos and npos + 1 wraps to zero, so the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

FileSystemOpener::Opened DirectFileSystemOpener::open(const std::string& partitionFile, const std::string& type) {
    Opened opened;
    if (imageFolder_.empty()) {
        if (::mkdir(root_.c_str(), 0755) != 0 && errno != EEXIST) {
            opened.problem = "cannot make " + root_ + ": " + platform::describeError(errno);
            return opened;
        }
        std::string pattern = root_ + "/image-XXXXXX";
        // mkdtemp fills in the XXXXXX in place and makes the folder owner-only, hence the chmod
        // after it.
        if (::mkdtemp(pattern.data()) == nullptr) {
            opened.problem = "cannot make a folder in " + root_ + ": " + platform::describeError(errno);
            return opened;
        }
        ::chmod(pattern.c_str(), 0755);
        imageFolder_ = pattern;
    }
    platform::AttachedLoop loop = platform::attachReadOnlyLoop(partitionFile);
    if (loop.device().empty()) {
        opened.problem = "no loop device: " + platform::describeError(loop.error);
        return opened;
    }
    const std::string folder = imageFolder_ + "/" + nameOf(partitionFile);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        opened.problem = "cannot make " + folder + ": " + platform::describeError(errno);
    } else if (int error = platform::mountReadOnly(loop.device(), folder, type); error != 0) {
        // libblkid says "ntfs" also where the kernel's driver for it is called ntfs3.
        if (error == ENODEV && type == "ntfs") error = platform::mountReadOnly(loop.device(), folder, "ntfs3");
        if (error != 0) {
            opened.problem = "the system cannot mount it: " + platform::describeError(error);
            ::rmdir(folder.c_str());
        }
    }
    if (!opened.problem.empty()) {
        // Our descriptor is the device's last holder: closing it clears the device.
        const std::string device = loop.device();
        { platform::AttachedLoop closing = std::move(loop); }
        // The scoped move above closes the descriptor at once, before this wait.
        platform::waitUntilLoopIsFree(device);
        if (::rmdir(imageFolder_.c_str()) == 0) imageFolder_.clear();  // when no other partition is open in it
        return opened;
    }
    opened.device = loop.device();
    opened.folder = folder;
    return opened;
}

std::string DirectFileSystemOpener::close(const std::string& device, const std::vector<std::string>& mountPoints) {
    for (const std::string& folder : mountPoints) {
        // The first unmount that fails returns its message, leaving later folders mounted and the
        // device attached.
        if (const int error = platform::unmountFolder(folder); error != 0)
            return "cannot unmount " + folder + ": " + platform::describeError(error) +
                   (error == EBUSY ? " (is a file in it still open?)" : "");
        // Folders of ours only: a mount someone else made elsewhere keeps its folder.
        if (folder.starts_with(root_ + "/")) {
            ::rmdir(folder.c_str());
            const std::string parent = folder.substr(0, folder.rfind('/'));
            // The parent is the image folder; rmdir fails while another partition's folder is
            // still in it.
            if (parent != root_) ::rmdir(parent.c_str());
        }
    }
    if (const int error = platform::detachLoop(device); error != 0)
        return "cannot detach " + device + ": " + platform::describeError(error);
    // An empty string means everything was closed.
    return {};
}

}  // namespace vesk::explore
