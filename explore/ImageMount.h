#pragma once

#include <string>
#include <sys/types.h>

namespace vesk::explore {

// An image shown as files in a folder (see ImageView), served by a process of its own that
// lives until the folder is unmounted. Works for a user who is not root through fusermount3.
struct MountOutcome {
    bool mounted = false;
    std::string problem;   // why not, when not mounted
    std::string warning;   // mounted, but the partition table could not be read
    pid_t server = -1;
};

// Returns once the folder shows the disk and its partitions, or the server has given up. Call it
// before this process starts any thread: the server is a fork of it.
MountOutcome mountImage(const std::string& imagePath, const std::string& folder);

// The server of the image mounted at `folder`; -1 when no image of this program is mounted there.
pid_t imageServerAt(const std::string& folder);

// Unmounts the image at `folder` and waits until its server has ended. Refuses a folder where
// no image of this program is mounted. False with the reason otherwise.
bool unmountImage(const std::string& folder, std::string& problem);

}  // namespace vesk::explore
