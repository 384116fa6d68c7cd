#pragma once

// An ext4 file system made on a test's own device and mounted on a folder. It is unmounted when
// it goes (lazily, so that a test that failed with a file still open leaves no mount behind);
// declare it after the device it lives on.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace vesk::test {

class Ext4Mount {
public:
    // Null, with the reason in `why`, when mkfs.ext4 is missing or ext4 cannot be mounted here.
    static std::unique_ptr<Ext4Mount> make(const std::string& device, const std::string& folder, std::string& why) {
        if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) {
            why = "mkfs.ext4 (e2fsprogs) is missing";
            return nullptr;
        }
        if (std::system(("mkfs.ext4 -q -F " + device + " >/dev/null 2>&1").c_str()) != 0) {
            why = "mkfs.ext4 failed on " + device;
            return nullptr;
        }
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            why = "cannot make " + folder + ": " + std::strerror(errno);
            return nullptr;
        }
        if (::mount(device.c_str(), folder.c_str(), "ext4", 0, nullptr) != 0) {
            why = "ext4 cannot be mounted here: " + std::string(std::strerror(errno));
            return nullptr;
        }
        return std::unique_ptr<Ext4Mount>(new Ext4Mount(folder));
    }

    ~Ext4Mount() { unmount(); }
    Ext4Mount(const Ext4Mount&) = delete;
    Ext4Mount& operator=(const Ext4Mount&) = delete;

    // As a user does in another window while a question is open.
    bool unmount() {
        if (!mounted_) return true;
        mounted_ = ::umount2(folder_.c_str(), MNT_DETACH) != 0;
        return !mounted_;
    }
    const std::string& folder() const { return folder_; }

private:
    explicit Ext4Mount(std::string folder) : folder_(std::move(folder)) {}

    std::string folder_;
    bool mounted_ = true;
};

}  // namespace vesk::test
