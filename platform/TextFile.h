#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

// A text file written from its start, line by line as things happen (a run's log), so that
// what was written stays even when the program ends early.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Creates or empties the file; false with errno set when it cannot be. A symbolic link at the
    // path is not followed (ELOOP), and anything but a plain file is left alone (EINVAL).
    bool create(const std::string& path);
    // Writes all of `text`; false with errno set, and every later call fails too.
    bool append(std::string_view text);
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The whole file in one go, under a temporary name first and then renamed onto the path: a
// reader never sees half of it, and whatever stood at the path (a link included) is replaced, not
// written through. False with errno set; the path is then untouched.
bool writeTextFile(const std::string& path, std::string_view text);

// The text of a small file (a sysfs attribute, a /proc table); empty when it cannot be read.
std::string readSmallTextFile(const std::string& path);

}  // namespace vesk::platform
