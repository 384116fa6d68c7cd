#define FUSE_USE_VERSION 35

#include "explore/ImageMount.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fuse.h>
#include <malloc.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/ImageReader.h"
#include "explore/ImageView.h"
#include "platform/Folders.h"
#include "platform/StorageProbe.h"
#include "platform/TextFile.h"

namespace vesk::explore {
namespace {

// The mount's source names the server, so that an unmount can wait for it and never touches a
// mount it did not make.
constexpr std::string_view kSourcePrefix = "vesk-plenmar:";

ImageView& viewOf() { return *static_cast<ImageView*>(fuse_get_context()->private_data); }

std::optional<ImageView::File> fileAt(const char* path) {
    if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return std::nullopt;
    return viewOf().find(path + 1);
}

void* initView(fuse_conn_info*, fuse_config* config) {
    // An image does not change while it is mounted (it is locked against writers): let the
    // kernel keep what it read.
    config->kernel_cache = 1;
    config->entry_timeout = 60;
    config->attr_timeout = 60;
    return fuse_get_context()->private_data;
}

int getView(const char* path, struct stat* out, fuse_file_info*) {
    std::memset(out, 0, sizeof *out);
    out->st_uid = ::getuid();
    out->st_gid = ::getgid();
    if (std::strcmp(path, "/") == 0) {
        out->st_mode = S_IFDIR | 0555;
        out->st_nlink = 2;
        return 0;
    }
    auto file = fileAt(path);
    if (!file) return -ENOENT;
    out->st_mode = S_IFREG | 0444;
    out->st_nlink = 1;
    out->st_size = static_cast<off_t>(file->bytes);
    out->st_blksize = 4096;
    out->st_blocks = static_cast<blkcnt_t>((file->bytes + 511) / 512);
    return 0;
}

int listView(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOTDIR;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const ImageView::File& file : viewOf().files())
        fill(buffer, file.name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int openView(const char* path, fuse_file_info* info) {
    if (!fileAt(path)) return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    info->keep_cache = 1;
    return 0;
}

int readView(const char* path, char* into, size_t size, off_t offset, fuse_file_info*) {
    auto file = fileAt(path);
    if (!file) return -ENOENT;
    if (offset < 0) return -EINVAL;
    return static_cast<int>(viewOf().read(*file, static_cast<std::uint64_t>(offset),
                                          std::span(reinterpret_cast<std::byte*>(into), size)));
}

void tell(int fd, const std::string& message) {
    const std::string line = message + "\n";
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the asking process is gone: nobody to tell
        done += static_cast<std::size_t>(written);
    }
}

// The server: mounts, reads the partition table through its own mount, says "ok" (or why not)
// on `readyFd`, then serves until the folder is unmounted.
int serve(const std::string& imagePath, const std::string& folder, int readyFd) {
    // Each FUSE thread would otherwise get a malloc arena of its own, and the records freed by
    // one thread stay as free memory in another's: the cache's bound would not be the process's.
    ::mallopt(M_ARENA_MAX, 2);
    auto opened = engine::ImageReader::open(imagePath);
    if (!opened.reader) {
        tell(readyFd, "E" + opened.problem);
        return 1;
    }
    ImageView view(*opened.reader);
    fuse_operations operations{};
    operations.init = initView;
    operations.getattr = getView;
    operations.readdir = listView;
    operations.open = openView;
    operations.read = readView;

    const std::string options = "ro,default_permissions,fsname=" + std::string(kSourcePrefix) + std::to_string(::getpid()) +
                                ",subtype=vesk";
    const char* argv[] = {"vesk-cli", "-o", options.c_str()};
    fuse_args arguments = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    fuse* server = fuse_new(&arguments, &operations, sizeof operations, &view);
    if (server == nullptr) {
        tell(readyFd, "Ethe FUSE library refused the mount options");
        return 1;
    }
    if (fuse_mount(server, folder.c_str()) != 0) {
        fuse_destroy(server);
        tell(readyFd, "Ecannot mount on " + folder + " (is /dev/fuse usable, fusermount3 installed, the folder empty?)");
        return 1;
    }
    fuse_set_signal_handlers(fuse_get_session(server));

    std::thread table([&] {
        std::string why;
        auto partitions = readPartitionTable(folder + "/disk", &why);
        if (partitions) view.setPartitions(*partitions);
        // From here the asking process has gone on; nothing may write to its terminal.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            for (int fd : {0, 1, 2}) ::dup2(null, fd);
            ::close(null);
        }
        tell(readyFd, partitions ? "O" : "Wthe partition table cannot be read: " + why);
        ::close(readyFd);
    });
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 8);
    const int served = fuse_loop_mt(server, config);
    fuse_loop_cfg_destroy(config);
    table.join();
    fuse_remove_signal_handlers(fuse_get_session(server));
    fuse_unmount(server);
    fuse_destroy(server);
    return served == 0 ? 0 : 1;
}

std::string readAll(int fd) {
    std::string text;
    char chunk[512];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// The source of the mount at `folder` in /proc/self/mountinfo, which escapes blanks as octal.
std::optional<std::string> mountSourceAt(const std::string& folder) {
    std::istringstream table(platform::readSmallTextFile("/proc/self/mountinfo"));
    std::optional<std::string> source;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, word;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (platform::unescapeMountField(mountPoint) != folder) continue;
        while (fields >> word && word != "-") {}
        std::string type, mountSource;
        fields >> type >> mountSource;
        source = type == "fuse.vesk" ? platform::unescapeMountField(mountSource) : std::string();  // the last mount there wins
    }
    return source;
}

}  // namespace

MountOutcome mountImage(const std::string& imagePath, const std::string& folder) {
    MountOutcome outcome;
    const std::string image = platform::resolvedPath(imagePath);
    const std::string where = platform::resolvedPath(folder);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        outcome.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        return outcome;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        outcome.problem = std::string("cannot start the server: ") + std::strerror(errno);
        ::close(ready[0]);
        ::close(ready[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();  // outlives the terminal and its signals
        int status = 1;
        try {
            status = serve(image, where, ready[1]);
        } catch (...) {
            tell(ready[1], "Ethe server failed");
        }
        ::_exit(status);
    }
    ::close(ready[1]);
    const std::string answer = readAll(ready[0]);
    ::close(ready[0]);
    if (answer.empty() || answer[0] == 'E') {
        outcome.problem = answer.empty() ? "the server ended before it was ready" : answer.substr(1, answer.size() - 2);
        ::waitpid(child, nullptr, 0);
        return outcome;
    }
    outcome.mounted = true;
    outcome.server = child;
    if (answer[0] == 'W') outcome.warning = answer.substr(1, answer.size() - 2);
    return outcome;
}

pid_t imageServerAt(const std::string& folder) {
    auto source = mountSourceAt(platform::resolvedPath(folder));
    if (!source || !source->starts_with(kSourcePrefix)) return -1;
    try {
        return static_cast<pid_t>(std::stol(source->substr(kSourcePrefix.size())));
    } catch (...) {
        return -1;
    }
}

bool unmountImage(const std::string& folder, std::string& problem) {
    const std::string where = platform::resolvedPath(folder);
    const pid_t server = imageServerAt(where);
    if (server <= 0) {
        problem = "no image is mounted at " + where;
        return false;
    }
    pid_t helper = ::fork();
    if (helper == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) ::dup2(null, 1);
        ::execlp("fusermount3", "fusermount3", "-u", "--", where.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (helper < 0 || ::waitpid(helper, &status, 0) != helper || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problem = helper < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                      ? "cannot run fusermount3"
                      : "fusermount3 could not unmount " + where + " (is a file in it still open?)";
        return false;
    }
    // The server ends once the kernel has let go of the mount; its own parent is gone, so it is
    // nobody's child here: watch it by its number.
    auto ended = [server] {
        if (::kill(server, 0) != 0 && errno == ESRCH) return true;
        // A server whose new parent does not reap it has ended all the same.
        const std::string stat = platform::readSmallTextFile("/proc/" + std::to_string(server) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
    };
    for (int waited = 0; waited < 1000; ++waited) {
        if (ended()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    problem = "the mount is gone, but its server (process " + std::to_string(server) + ") has not ended";
    return false;
}

}  // namespace vesk::explore
