/*
 * Checks whether a standard stream is a terminal and reads standard input a byte at a time, so
 * nothing beyond the newline is consumed; a last line that has no newline is still returned.
 */
#include "platform/Terminal.h"

#include <cerrno>
#include <unistd.h>

namespace vesk::platform {

bool isTerminal(Stream stream) {
    int fd = stream == Stream::Input ? STDIN_FILENO : stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

std::optional<std::string> readInputLine() {
    std::string line;
    char c = 0;
    while (true) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace vesk::platform
