/*
 * Puts a file under its target name only when it is whole: create opens a fresh temporary name
 * beside the target, commit flushes, renames and flushes the folder, and discard or the destructor
 * removes the temporary file otherwise. settled_ alone tells whether a temporary file still awaits
 * cleanup, and moves pass it on so the old owner leaves the file alone.
 */
#include "platform/PendingFile.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace vesk::platform {
namespace {

constexpr int kNameAttempts = 32;

IoResult syncFolderOf(const std::string& path) {
    FileHandle folder = FileHandle::open(folderOf(path), O_RDONLY | O_DIRECTORY);
    if (!folder.valid()) return IoResult::failure(errno);
    // Some file systems cannot flush a folder; the rename itself is done all the same.
    if (::fsync(folder.fd()) != 0 && errno != EINVAL && errno != EROFS) return IoResult::failure(errno);
    return IoResult::success();
}

}  // namespace

PendingFile::PendingFile(PendingFile&& other) noexcept { *this = std::move(other); }

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        // Drops this object's own pending file first; the source, marked settled, no longer
        // removes the file it gave up.
        if (!settled_) discard();
        handle_ = std::move(other.handle_);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        settled_ = other.settled_;
        other.settled_ = true;
    }
    return *this;
}

PendingFile::~PendingFile() {
    if (!settled_) discard();
}

PendingFile PendingFile::create(const std::string& target) {
    PendingFile file;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char suffix[16];
        // 24 random bits as six hex digits; O_EXCL turns a taken name into EEXIST and another try,
        // up to 32, while any other error ends at once with errno kept.
        std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
        std::string name = target + ".unfinished-" + suffix;
        file.handle_ = FileHandle::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (file.handle_.valid()) {
            file.target_ = target;
            file.temporary_ = std::move(name);
            file.settled_ = false;
            return file;
        }
        if (errno != EEXIST) return PendingFile();
    }
    errno = EEXIST;
    return PendingFile();
}

IoResult PendingFile::commit() {
    if (settled_) return IoResult::failure(EINVAL);
    // Flushed before the rename, so the target never names unflushed data; skipped when takeHandle
    // has moved the descriptor out.
    if (handle_.valid() && ::fsync(handle_.fd()) != 0) return IoResult::failure(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return IoResult::failure(errno);
    // Settled only after the rename succeeds, so a failed rename still leaves the temporary file
    // for discard or the destructor to remove.
    settled_ = true;
    return syncFolderOf(target_);
}

bool PendingFile::discard() {
    if (settled_) return true;
    if (::unlink(temporary_.c_str()) != 0 && errno != ENOENT) return false;
    settled_ = true;
    return true;
}

}  // namespace vesk::platform
