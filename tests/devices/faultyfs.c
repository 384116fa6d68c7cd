// faultyfs: a FUSE file system with one file, "disk", that serves a real file with chosen
// sectors unreadable, so a loop device over it is a block device with real bad sectors.
//
//   faultyfs BACKING MOUNTPOINT [--sector-size N] [--bad S,S,...] [--alter-written S,S,...]
//            [--read-delay-ms N] [--fail-delay-ms N] [--log FILE] [FUSE options]
//
// Any read that overlaps a --bad sector fails with EIO and returns nothing; every other read
// is served from BACKING. Writes pass through to BACKING, except that a write covering an
// --alter-written sector stores that sector with its first byte inverted and still reports
// success: a disk that silently keeps something other than what it was given. --read-delay-ms
// makes every read wait that long first: a slow disk, so that a run over it can be stopped
// midway. --fail-delay-ms makes only the reads that fail wait: a dying disk, whose good sectors
// read fast and whose bad ones take long to give up. The file is opened with direct_io, so the kernel sends every read here with the range
// its caller asked for, uncached and not widened by read-ahead. --log appends one line per read:
// "offset length ok|EIO". The program runs in the foreground until it is unmounted or signalled.

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <inttypes.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char kFileName[] = "disk";
static const char kFilePath[] = "/disk";

static struct {
    int backingFd;
    uint64_t sectorSize;
    uint64_t* bad;  // sorted, unique
    size_t badCount;
    uint64_t* altered;  // sorted, unique
    size_t alteredCount;
    unsigned readDelayMs;
    unsigned failDelayMs;
    FILE* log;
    pthread_mutex_t logMutex;
} g = {.backingFd = -1, .sectorSize = 512, .logMutex = PTHREAD_MUTEX_INITIALIZER};

static int compareSectors(const void* a, const void* b) {
    uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    return x < y ? -1 : x > y;
}

// Whether [offset, offset + length) touches a listed sector.
static int overlapsBad(uint64_t offset, uint64_t length) {
    if (length == 0 || g.badCount == 0) return 0;
    uint64_t first = offset / g.sectorSize;
    uint64_t last = (offset + length - 1) / g.sectorSize;
    size_t lo = 0, hi = g.badCount;  // first listed sector >= first
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (g.bad[mid] < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < g.badCount && g.bad[lo] <= last;
}

static void logRead(uint64_t offset, uint64_t length, int ok) {
    if (g.log == NULL) return;
    pthread_mutex_lock(&g.logMutex);
    fprintf(g.log, "%" PRIu64 " %" PRIu64 " %s\n", offset, length, ok ? "ok" : "EIO");
    fflush(g.log);
    pthread_mutex_unlock(&g.logMutex);
}

static void* fsInit(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int fsGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        st->st_ino = 1;
        return 0;
    }
    if (strcmp(path, kFilePath) != 0) return -ENOENT;
    struct stat backing;
    if (fstat(g.backingFd, &backing) != 0) return -errno;
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_ino = 2;
    st->st_size = backing.st_size;
    st->st_blocks = backing.st_blocks;
    st->st_mtim = backing.st_mtim;
    st->st_ctim = backing.st_ctim;
    st->st_atim = backing.st_atim;
    return 0;
}

static int fsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                     enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", NULL, 0, 0);
    fill(buffer, "..", NULL, 0, 0);
    fill(buffer, kFileName, NULL, 0, 0);
    return 0;
}

static int fsOpen(const char* path, struct fuse_file_info* fi) {
    if (strcmp(path, kFilePath) != 0) return -ENOENT;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

static void waitMs(unsigned ms) {
    struct timespec delay = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

static int fsRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    if (offset < 0) return -EINVAL;
    if (g.readDelayMs != 0) waitMs(g.readDelayMs);
    if (overlapsBad((uint64_t)offset, size)) {
        if (g.failDelayMs != 0) waitMs(g.failDelayMs);
        logRead((uint64_t)offset, size, 0);
        return -EIO;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(g.backingFd, buffer + done, size - done, offset + (off_t)done);
        if (n < 0) {
            if (errno == EINTR) continue;
            logRead((uint64_t)offset, size, 0);
            return -errno;
        }
        if (n == 0) break;
        done += (size_t)n;
    }
    logRead((uint64_t)offset, size, 1);
    return (int)done;
}

static int alterWritten(uint64_t offset, uint64_t length) {
    for (size_t i = 0; i < g.alteredCount; ++i) {
        uint64_t at = g.altered[i] * g.sectorSize;
        if (at < offset || at >= offset + length) continue;
        unsigned char byte = 0;
        if (pread(g.backingFd, &byte, 1, (off_t)at) != 1) return -EIO;
        byte = (unsigned char)~byte;
        if (pwrite(g.backingFd, &byte, 1, (off_t)at) != 1) return -EIO;
    }
    return 0;
}

static int fsWrite(const char* path, const char* data, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(g.backingFd, data + done, size - done, offset + (off_t)done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        done += (size_t)n;
    }
    int altered = alterWritten((uint64_t)offset, size);
    return altered != 0 ? altered : (int)done;
}

static int fsFsync(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    return (dataOnly ? fdatasync(g.backingFd) : fsync(g.backingFd)) == 0 ? 0 : -errno;
}

static int fsTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
    (void)path;
    (void)size;
    (void)fi;
    return -EPERM;  // the disk keeps its size
}

static const struct fuse_operations kOperations = {
    .getattr = fsGetattr,
    .truncate = fsTruncate,
    .open = fsOpen,
    .read = fsRead,
    .write = fsWrite,
    .fsync = fsFsync,
    .readdir = fsReaddir,
    .init = fsInit,
};

static int parseSectors(const char* text, uint64_t** list, size_t* count) {
    const char* p = text;
    while (*p != '\0') {
        char* end = NULL;
        errno = 0;
        unsigned long long value = strtoull(p, &end, 10);
        if (end == p || errno != 0 || (*end != ',' && *end != '\0')) return -1;
        uint64_t* grown = realloc(*list, (*count + 1) * sizeof **list);
        if (grown == NULL) return -1;
        *list = grown;
        (*list)[(*count)++] = value;
        p = *end == ',' ? end + 1 : end;
    }
    qsort(*list, *count, sizeof **list, compareSectors);
    size_t unique = 0;
    for (size_t i = 0; i < *count; ++i)
        if (unique == 0 || (*list)[unique - 1] != (*list)[i]) (*list)[unique++] = (*list)[i];
    *count = unique;
    return 0;
}

static int usage(const char* program) {
    fprintf(stderr,
            "usage: %s BACKING MOUNTPOINT [--sector-size N] [--bad S,S,...] [--alter-written S,S,...] "
            "[--read-delay-ms N] [--fail-delay-ms N] [--log FILE] [FUSE options]\n",
            program);
    return 64;
}

int main(int argc, char** argv) {
    if (argc < 3) return usage(argv[0]);
    const char* backing = argv[1];
    const char* mountpoint = argv[2];
    // FUSE gets the mount point, the foreground flag and whatever options were not ours.
    char** fuseArgv = calloc((size_t)argc + 8, sizeof *fuseArgv);
    if (fuseArgv == NULL) return 1;
    int fuseArgc = 0;
    fuseArgv[fuseArgc++] = argv[0];
    fuseArgv[fuseArgc++] = (char*)mountpoint;
    fuseArgv[fuseArgc++] = "-f";
    fuseArgv[fuseArgc++] = "-s";  // one thread is plenty, and the read log stays in order
    fuseArgv[fuseArgc++] = "-o";
    fuseArgv[fuseArgc++] = "fsname=faultyfs,subtype=faultyfs";
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--sector-size") == 0 && i + 1 < argc) {
            char* end = NULL;
            unsigned long long value = strtoull(argv[++i], &end, 10);
            if (*end != '\0' || value == 0) return usage(argv[0]);
            g.sectorSize = value;
        } else if (strcmp(argv[i], "--bad") == 0 && i + 1 < argc) {
            if (parseSectors(argv[++i], &g.bad, &g.badCount) != 0) return usage(argv[0]);
        } else if (strcmp(argv[i], "--alter-written") == 0 && i + 1 < argc) {
            if (parseSectors(argv[++i], &g.altered, &g.alteredCount) != 0) return usage(argv[0]);
        } else if (strcmp(argv[i], "--read-delay-ms") == 0 && i + 1 < argc) {
            char* end = NULL;
            unsigned long value = strtoul(argv[++i], &end, 10);
            if (*end != '\0' || value > 60000) return usage(argv[0]);
            g.readDelayMs = (unsigned)value;
        } else if (strcmp(argv[i], "--fail-delay-ms") == 0 && i + 1 < argc) {
            char* end = NULL;
            unsigned long value = strtoul(argv[++i], &end, 10);
            if (*end != '\0' || value > 60000) return usage(argv[0]);
            g.failDelayMs = (unsigned)value;
        } else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            g.log = fopen(argv[++i], "a");
            if (g.log == NULL) {
                perror("faultyfs: --log");
                return 1;
            }
        } else {
            fuseArgv[fuseArgc++] = argv[i];
        }
    }
    g.backingFd = open(backing, O_RDWR);
    if (g.backingFd < 0) {
        fprintf(stderr, "faultyfs: cannot open %s: %s\n", backing, strerror(errno));
        return 1;
    }
    int status = fuse_main(fuseArgc, fuseArgv, &kOperations, NULL);
    close(g.backingFd);
    if (g.log != NULL) fclose(g.log);
    free(g.bad);
    free(g.altered);
    free(fuseArgv);
    return status;
}
