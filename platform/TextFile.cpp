#include "platform/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vesk::platform {

TextFile::~TextFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool TextFile::create(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool TextFile::append(std::string_view text) {
    if (fd_ < 0) {
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    while (!text.empty()) {
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error_ = written < 0 ? errno : EIO;
            ::close(fd_);
            fd_ = -1;
            errno = error_;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeTextFile(const std::string& path, std::string_view text) {
    TextFile file;
    if (!file.create(path) || !file.append(text)) return false;
    return true;
}

}  // namespace vesk::platform
