#pragma once

#include <string>
#include <vector>

namespace vesk::platform {

// Loop devices and mounts that show a file's file system read-only (root only). Each call
// answers 0 or the errno of the step that failed.

// A loop device set up here, and kept open: the kernel clears it at its last close, so it
// lasts while this lives and then as long as a mount holds it.
class AttachedLoop {
public:
    AttachedLoop() = default;
    AttachedLoop(std::string device, int fd) : device_(std::move(device)), fd_(fd) {}
    AttachedLoop(AttachedLoop&& other) noexcept;
    AttachedLoop& operator=(AttachedLoop&&) = delete;
    ~AttachedLoop();

    const std::string& device() const { return device_; }  // "/dev/loop7"; empty when not attached
    int error = 0;

private:
    std::string device_;
    int fd_ = -1;
};

// A free loop device over `file`, read-only and cleared by the kernel once nothing holds it.
AttachedLoop attachReadOnlyLoop(const std::string& file);

// Lets go of the file behind `device` (no error when it holds none any more), then waits until
// the kernel has (waitUntilLoopIsFree).
int detachLoop(const std::string& device);

// Waits up to five seconds until the loop device `device` holds no file: the kernel lets go of
// it after the last user has, and until then the file counts as open. True when it is free.
bool waitUntilLoopIsFree(const std::string& device);

// Mounts the `type` file system on `device` at `folder`: read-only, no set-user-id, no devices.
int mountReadOnly(const std::string& device, const std::string& folder, const std::string& type);

int unmountFolder(const std::string& folder);

// Where the file system on the block device `device` is mounted in this process's view of the
// mounts, in the order they were made.
std::vector<std::string> mountPointsOf(const std::string& device);

}  // namespace vesk::platform
