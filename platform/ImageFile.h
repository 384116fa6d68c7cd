#pragma once

#include <memory>
#include <string>

#include "platform/FileIoHandle.h"
#include "platform/IoHandle.h"
#include "platform/PendingFile.h"

namespace vesk::platform {

// A new image, written under a temporary name beside its path and put under the path only by
// commit(), once it is whole and flushed: an image that a run did not finish never stands under
// an image's name, whatever ends the run (a failure, a signal, a crash). An older file at the path
// is kept until then and locked against other runs and restores; where the volume cannot hold
// both, it is emptied at the start instead.
class NewImageFile final : public IoHandle {
public:
    NewImageFile(PendingFile pending, FileHandle older);

    IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override { return io_->readAt(offset, buffer); }
    IoResult writeAt(std::uint64_t offset, std::span<const std::byte> data) override {
        return io_->writeAt(offset, data);
    }
    IoResult writeGatherAt(std::uint64_t offset, std::span<const iovec> pieces) override {
        return io_->writeGatherAt(offset, pieces);
    }
    IoResult size(std::uint64_t& bytes) override { return io_->size(bytes); }
    IoResult flush() override { return io_->flush(); }
    IoResult zeroAt(std::uint64_t offset, std::uint64_t length) override { return io_->zeroAt(offset, length); }

    const std::string& path() const { return pending_.targetPath(); }
    // Where the image is while it is written; the verification reads it back from here.
    const std::string& writingPath() const { return pending_.temporaryPath(); }

    IoResult commit() { return pending_.commit(); }
    // Removes the unfinished image: false with errno when it stays on the volume.
    bool discard() { return pending_.discard(); }

private:
    PendingFile pending_;
    FileHandle older_;  // holds the lock on an older file at the path
    std::unique_ptr<FileIoHandle> io_;
};

// A new image at `path`. Fails with EBUSY, touching nothing, while another run writes the older
// file there or a restore reads it. `emptyOlderFirst` empties an older file at the path at once,
// for its room. Null with errno on failure.
std::unique_ptr<NewImageFile> createImageFile(const std::string& path, bool emptyOlderFirst = false);

// An existing image to go on writing in place (a rescue resumed from its map): a regular file,
// not followed through a link, under an exclusive lock. Null with errno on failure (EBUSY while
// another run writes it or a restore reads it).
std::unique_ptr<IoHandle> openImageForUpdate(const std::string& path);

// An existing image, for reading, under a shared lock: an image that a run is still writing
// fails with EBUSY. Null with errno on failure.
std::unique_ptr<IoHandle> openImageFile(const std::string& path);

}  // namespace vesk::platform
