#pragma once

// faultyfs mounted on a fresh folder: one file, "disk", that serves a backing file with chosen
// sectors unreadable. The destructor unmounts it and reaps the program, so also when an assertion
// ends the test early; the program gets SIGTERM (and unmounts itself) if the test process dies.
// Detach loop devices over the file first: they are declared after the mount, so they are.

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vesk::test {

class FuseMount {
public:
    struct Options {
        std::uint64_t sectorSize = 512;
        std::vector<std::uint64_t> badSectors;
        std::string readLog;  // when set, faultyfs appends "offset length ok|EIO" per read to it
        std::vector<std::uint64_t> alteredWhenWritten;  // stored with the first byte inverted
        unsigned readDelayMilliseconds = 0;             // every read waits this long: a slow disk
        unsigned failDelayMilliseconds = 0;             // every read that fails waits this long: a dying disk
    };

    // Mounts faultyfs over `backingFile` and waits until its file is there. Null, with the reason
    // (and what faultyfs printed) in `why`, when it does not come up.
    static std::unique_ptr<FuseMount> mount(const std::string& backingFile, const Options& options, std::string& why);

    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    const std::string& mountPoint() const { return mountPoint_; }
    std::string file() const { return mountPoint_ + "/disk"; }

private:
    FuseMount(std::string folder, std::string mountPoint, pid_t pid)
        : folder_(std::move(folder)), mountPoint_(std::move(mountPoint)), pid_(pid) {}

    std::string folder_;      // holds the mount point and faultyfs's output
    std::string mountPoint_;
    pid_t pid_;
};

// Whether faultyfs can be mounted here: built (libfuse 3 was found), root, and /dev/fuse usable.
bool fuseAvailable(std::string& why);

// Runs a program and waits for it; its exit status, or -1 when it could not run or was killed.
// Its output goes to `outputFile`, or nowhere when that is empty.
int runProgram(const std::vector<std::string>& argv, const std::string& outputFile = {});

}  // namespace vesk::test
