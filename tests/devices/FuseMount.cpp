/*
 * Starts the faultyfs FUSE program as a child process over a backing file and waits until its
 * mount is live. The destructor tears it down: it unmounts through fusermount3 or a lazy detach,
 * reaps the child with escalating signals, and removes the temporary folder. spawn and reap are
 * shared with runProgram, which runs a command to completion. fuseAvailable checks the
 * preconditions a caller tests before mount.
 */
#include "tests/devices/FuseMount.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The f_type that statfs reports for a FUSE file system. isFuseMount uses it to tell the live
// mount from the bare folder beneath it.
constexpr long kFuseSuperMagic = 0x65735546;

#ifdef VESK_FAULTYFS_PATH
constexpr const char* kFaultyfsPath = VESK_FAULTYFS_PATH;
#else
constexpr const char* kFaultyfsPath = nullptr;
#endif
constexpr const char* kNotBuilt = "faultyfs was not built: pkg-config found no fuse3";

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Forks and execs `argv` with its output in `outputFile` (or /dev/null). With `dieWithParent`
// the child gets SIGTERM when the calling thread (the test's main thread) ends. Everything the
// child touches is made before the fork: the child of a threaded process may only make
// async-signal-safe calls.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outputFile, bool dieWithParent) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const char* output = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    // Opened in the parent with O_CLOEXEC, so only the dup2 copies survive exec. O_APPEND lets
    // faultyfs's output accumulate in one file.
    int out = ::open(output, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    // Recorded before fork. If the parent already ended between fork and prctl, getppid differs
    // and the child exits, since the death signal would never come.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (dieWithParent && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)) ::_exit(127);
        // stdin is pointed at /dev/null. Exit status 127 marks any failure before exec takes over.
        int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(out, STDERR_FILENO) < 0)
            ::_exit(127);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    // The parent gets the child's pid, or -1 when fork failed.
    return pid;
}

// Reaps `pid` if it ends within `timeout`; its wait status, or nothing while it still runs.
bool reap(pid_t pid, std::chrono::milliseconds timeout, int& status) {
    // Polls with WNOHANG every 10 ms. It returns true once the child is reaped or when waitpid
    // fails for any reason other than EINTR, and false if the child still runs at the deadline.
    const auto deadline = Clock::now() + timeout;
    while (true) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

bool isFuseMount(const std::string& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseSuperMagic;
}

std::string joinSectors(const std::vector<std::uint64_t>& sectors) {
    std::string text;
    // For example, {7, 12, 40} becomes "7,12,40", the form passed after --bad and --alter-written.
    for (std::uint64_t sector : sectors) text += (text.empty() ? "" : ",") + std::to_string(sector);
    return text;
}

std::string makeFolder() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so the string becomes the created folder's
    // path. An empty TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vesk-fuse-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, const std::string& outputFile) {
    pid_t pid = spawn(argv, outputFile, false);
    if (pid < 0) return -1;
    int status = 0;
    // Retries only on EINTR. A child ended by a signal gives -1, like one that could not run.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<FuseMount> FuseMount::mount(const std::string& backingFile, const Options& options, std::string& why) {
    // kFaultyfsPath is null when the build defined no VESK_FAULTYFS_PATH.
    if (kFaultyfsPath == nullptr) {
        why = kNotBuilt;
        return nullptr;
    }
    std::string folder = makeFolder();
    if (folder.empty()) {
        why = errnoText("cannot make a folder for the mount");
        return nullptr;
    }
    std::string mountPoint = folder + "/mnt";
    std::string output = folder + "/faultyfs.out";
    if (::mkdir(mountPoint.c_str(), 0755) != 0) {
        why = errnoText("cannot make the mount point");
        ::rmdir(folder.c_str());
        return nullptr;
    }
    // Optional flags are added only when set, so faultyfs keeps its own defaults otherwise.
    std::vector<std::string> argv{kFaultyfsPath, backingFile, mountPoint, "--sector-size",
                                  std::to_string(options.sectorSize)};
    if (!options.badSectors.empty()) {
        argv.push_back("--bad");
        argv.push_back(joinSectors(options.badSectors));
    }
    if (!options.alteredWhenWritten.empty()) {
        argv.push_back("--alter-written");
        argv.push_back(joinSectors(options.alteredWhenWritten));
    }
    if (options.failDelayMilliseconds != 0) {
        argv.push_back("--fail-delay-ms");
        argv.push_back(std::to_string(options.failDelayMilliseconds));
    }
    if (options.readDelayMilliseconds != 0) {
        argv.push_back("--read-delay-ms");
        argv.push_back(std::to_string(options.readDelayMilliseconds));
    }
    if (!options.readLog.empty()) {
        argv.push_back("--log");
        argv.push_back(options.readLog);
    }
    pid_t pid = spawn(argv, output, true);
    if (pid < 0) {
        why = errnoText("cannot start faultyfs");
        ::rmdir(mountPoint.c_str());
        ::rmdir(folder.c_str());
        return nullptr;
    }
    // From here the destructor cleans up, whatever happens next.
    std::unique_ptr<FuseMount> mount(new FuseMount(folder, mountPoint, pid));
    const auto deadline = Clock::now() + 10s;
    while (true) {
        struct stat st {};
        // Ready only when both checks pass: the disk file is visible and the folder's file system
        // is FUSE.
        if (::stat(mount->file().c_str(), &st) == 0 && isFuseMount(mountPoint)) return mount;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The child has already been reaped, so -1 stops the destructor from waiting on or
            // signalling a pid that may be reused.
            mount->pid_ = -1;
            why = "faultyfs ended before its file showed up: " + readFileBytes(output);
            return nullptr;
        }
        if (Clock::now() >= deadline) {
            why = "faultyfs's file did not show up within 10 s: " + readFileBytes(output);
            return nullptr;
        }
        std::this_thread::sleep_for(10ms);
    }
}

FuseMount::~FuseMount() {
    // fusermount3 is tried only while the folder is still a FUSE mount; a nonzero status falls
    // through to a lazy detach.
    if (isFuseMount(mountPoint_) && runProgram({"fusermount3", "-u", mountPoint_}) != 0) {
        // Still busy, or no fusermount3: detach it lazily; faultyfs ends once the last user lets go.
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    if (pid_ > 0) {
        int status = 0;
        // Gives the child 5 s to end by itself, then sends SIGTERM and waits 2 s, then sends
        // SIGKILL.
        if (!reap(pid_, 5s, status)) {
            ::kill(pid_, SIGTERM);
            if (!reap(pid_, 2s, status)) {
                ::kill(pid_, SIGKILL);
                reap(pid_, 2s, status);
            }
        }
    }
    ::unlink((folder_ + "/faultyfs.out").c_str());
    ::rmdir(mountPoint_.c_str());
    ::rmdir(folder_.c_str());
}

// The checks run in a fixed order, so the reason names the first that fails: the build, then root,
// then /dev/fuse opened read-write and closed again.
bool fuseAvailable(std::string& why) {
    if (kFaultyfsPath == nullptr) {
        why = kNotBuilt;
        return false;
    }
    if (::geteuid() != 0) {
        why = "mounting faultyfs and attaching a loop device over it need root";
        return false;
    }
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = errnoText("FUSE is not usable here: /dev/fuse");
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace vesk::test
