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

    // Creates or empties the file; false with errno set when it cannot be.
    bool create(const std::string& path);
    // Writes all of `text`; false with errno set, and every later call fails too.
    bool append(std::string_view text);
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The whole file in one go; false with errno set.
bool writeTextFile(const std::string& path, std::string_view text);

}  // namespace vesk::platform
