// nbdkit plugin: serves an image of this program read-only over NBD through the engine's random
// access, e.g. `nbdkit vesk backup.img` (installed) or `nbdkit ./nbdkit-vesk-plugin.so backup.img`.
// Sectors the image does not know (a damaged record, ranges its map marks as never read) give
// EIO to the client, as they do through a mount.

#define NBDKIT_API_VERSION 2
#define THREAD_MODEL NBDKIT_THREAD_MODEL_PARALLEL

#include <cerrno>
#include <memory>
#include <nbdkit-plugin.h>
#include <string>

#include "engine/ImageReader.h"

namespace {

std::string imagePath;
std::unique_ptr<vesk::engine::ImageReader> reader;

int configure(const char* key, const char* value) {
    if (std::string(key) != "file") {
        nbdkit_error("unknown parameter '%s'; give the image as file=IMG or alone", key);
        return -1;
    }
    char* absolute = nbdkit_absolute_path(value);
    if (absolute == nullptr) return -1;
    imagePath = absolute;
    free(absolute);
    return 0;
}

int configurationComplete() {
    if (imagePath.empty()) {
        nbdkit_error("no image given: nbdkit vesk IMG");
        return -1;
    }
    return 0;
}

// The index is built once nbdkit has daemonized, before the first client connects.
int getReady() {
    try {
        auto opened = vesk::engine::ImageReader::open(imagePath);
        if (!opened.reader) {
            nbdkit_error("%s: %s", imagePath.c_str(), opened.problem.c_str());
            return -1;
        }
        reader = std::move(opened.reader);
        return 0;
    } catch (...) {
        nbdkit_error("%s: the image cannot be opened (not enough memory?)", imagePath.c_str());
        return -1;
    }
}

void unload() { reader.reset(); }

void* openConnection(int) {
    static int connection;
    return &connection;
}

int64_t sizeOf(void*) { return static_cast<int64_t>(reader->dataBytes()); }

int canWrite(void*) { return 0; }
// Every connection sees the same unchanging bytes.
int canMultiConn(void*) { return 1; }
int canCache(void*) { return NBDKIT_CACHE_NONE; }

int readAt(void*, void* into, uint32_t count, uint64_t offset, uint32_t) {
    try {
        auto read = reader->readAt(offset, std::span(static_cast<std::byte*>(into), count));
        if (read) return 0;
        nbdkit_set_error(read.error > 0 ? read.error : EIO);
    } catch (...) {
        nbdkit_set_error(ENOMEM);
    }
    return -1;
}

}  // namespace

static struct nbdkit_plugin plugin = [] {
    nbdkit_plugin p{};
    p.name = "vesk";
    p.longname = "Vesk Plenmar disk images";
    p.version = "1.0";
    p.description = "Serves a raw or compressed image of Vesk Plenmar read-only.";
    p.config = configure;
    p.config_complete = configurationComplete;
    p.config_help = "file=<IMG>     (required) The image to serve.";
    p.magic_config_key = "file";
    p.get_ready = getReady;
    p.unload = unload;
    p.open = openConnection;
    p.get_size = sizeOf;
    p.can_write = canWrite;
    p.can_multi_conn = canMultiConn;
    p.can_cache = canCache;
    p.pread = readAt;
    return p;
}();

NBDKIT_REGISTER_PLUGIN(plugin)
