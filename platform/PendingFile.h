#pragma once

#include <string>

#include "platform/FileHandle.h"
#include "platform/IoResult.h"

namespace vesk::platform {

// A file written under a temporary name in its target's folder and put under the target's name
// only once it is whole. The rename replaces whatever stands at the target (a file, or a symbolic
// link, which is not followed), so a reader finds the older file or the whole new one, never a
// part. The temporary file is removed when the object ends without commit().
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // A new, empty temporary file beside `target` ("<name>.unfinished-XXXXXX", mode 0644 less the
    // umask); an invalid object and errno when the folder does not take one.
    static PendingFile create(const std::string& target);

    bool valid() const { return handle_.valid(); }
    int fd() const { return handle_.fd(); }
    const std::string& targetPath() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Flushes the file, renames it onto the target and flushes the folder, so that the name
    // survives a power cut. The descriptor stays open.
    IoResult commit();
    // Removes the temporary file: true when it is gone, false with errno when it stays (an
    // append-only folder, say).
    bool discard();
    // Hands the descriptor to the caller, who then writes through it; this object keeps the
    // names and still commits or discards.
    FileHandle takeHandle() { return std::move(handle_); }

private:
    FileHandle handle_;
    std::string target_;
    std::string temporary_;
    bool settled_ = true;  // committed or discarded: nothing left to clean up
};

}  // namespace vesk::platform
