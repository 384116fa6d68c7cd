/*
 * Starts a program as a child process with stdin from /dev/null and stdout and stderr redirected
 * into per-run files in a scratch directory, then reaps it and reads the captured bytes back.
 * startProgram builds argv and the merged environment before fork, so the child only runs dup2,
 * the optional inChild callback and exec. RunningProgram owns the pid and the two capture paths,
 * and wait() reaps the child, reads both files and deletes them; runProgram chains the two.
 * outputLines and printedRows split captured text into lines and log rows, and diskContent makes
 * repeatable disk bytes from a seed.
 */
#include "tests/cli/CliProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

extern char** environ;

namespace vesk::test {

RunningProgram startProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& scratchDir,
                            const std::vector<std::pair<std::string, std::string>>& environment,
                            std::function<void()> inChild) {
    // A process-wide counter keeps capture names distinct, e.g. .run1.out then .run2.out, so
    // programs started side by side never share files.
    static int calls = 0;
    const std::string base = scratchDir + "/.run" + std::to_string(++calls);
    const std::string outPath = base + ".out", errPath = base + ".err";

    // Everything the child needs is built before fork: only async-signal-safe calls after it.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        // Matches "NAME=" as a prefix, so overriding PATH drops an inherited PATH=... but keeps
        // PATHEXT=...; the overrides themselves are appended after the inherited entries.
        for (const auto& [name, value] : environment) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    // O_CLOEXEC closes these originals at exec; the dup2 copies on descriptors 0 to 2 do not carry
    // the flag, so only the redirected standard streams reach the program.
    int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (outFd < 0 || errFd < 0 || nullFd < 0) throw std::runtime_error("cannot open the capture files");

    // Empties stdio buffers so pending parent output is not copied into the child's memory.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        if (inChild) inChild();
        // If exec returns, _exit(127) ends the child without running the parent's atexit handlers
        // or flushing its copied buffers, and wait then reports 127.
        if (program.find('/') == std::string::npos) ::execvpe(program.c_str(), argv.data(), envp.data());
        else ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    ::close(nullFd);
    return RunningProgram(child, outPath, errPath);
}

RunningProgram::~RunningProgram() {
    // pid_ is -1 after wait(), so a waited-for program is neither killed nor reaped again.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void RunningProgram::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

ProcessResult RunningProgram::wait() {
    int status = 0;
    rusage usage{};
    // Retries when a signal interrupts the wait; usage is filled in for the reaped child.
    while (::wait4(pid_, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    // Cleared before the files are read, so the destructor does not wait again even if a read
    // below throws.
    pid_ = -1;
    ProcessResult result;
    // A child killed by SIGKILL (9) reports 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // On Linux ru_maxrss is counted in kilobytes, hence the factor of 1024.
    result.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    result.out = readFileBytes(outPath_);
    result.err = readFileBytes(errPath_);
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
    return result;
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& scratchDir,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
    return startProgram(program, arguments, scratchDir, environment).wait();
}

std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each '\n' ends a line, so "a\n\nb\n" gives a, an empty line, and b; a last line without '\n'
    // is kept, and empty text gives no lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A row is "<text> <sector>  HH:MM:SS", then the system's reason of a failure when there is
// one; anything else (a message) is not.
std::vector<PrintedRow> printedRows(const std::string& out) {
    // Greedy text ending in a non-space, spaces, digits as the sector, two spaces and a time:
    // "copied 1954  10:00:01" gives text "copied", sector "1954" and an empty reason, and a
    // trailing "  Input/output error" becomes the reason.
    static const std::regex row(R"(^(.*\S) +([0-9]+)  [0-9]{2}:[0-9]{2}:[0-9]{2}(?:  (.+))?$)");
    std::vector<PrintedRow> rows;
    for (const auto& line : outputLines(out)) {
        std::smatch match;
        if (std::regex_match(line, match, row)) rows.push_back({match[1], match[2], match[3]});
    }
    return rows;
}

std::string diskContent(std::uint64_t bytes, std::uint32_t seed, bool incompressible) {
    static const std::string phrase = "the quick brown fox jumps over the lazy dog; ";
    std::string content(bytes, '\0');
    // The same seed always gives the same bytes.
    std::uint32_t state = seed * 2654435761u + 12345;
    for (std::uint64_t block = 0; block * 512 < bytes; ++block) {
        std::uint64_t begin = block * 512, end = std::min<std::uint64_t>(bytes, begin + 512);
        // Blocks 3, 8, 13 and so on are random; each generator step's top byte becomes one output
        // byte.
        if (incompressible || block % 5 == 3) {
            for (std::uint64_t i = begin; i < end; ++i) {
                state = state * 1664525u + 1013904223u;
                content[i] = static_cast<char>(state >> 24);
            }
            continue;
        }
        // The text names the block and the seed, so no two text blocks of one disk are alike.
        std::string text = "block " + std::to_string(block) + " of seed " + std::to_string(seed) + ": ";
        while (text.size() < 400) text += phrase;  // the last 112 bytes of the block stay zero
        // Copies at most 400 bytes and fewer into a short final block: with bytes = 700, block 1
        // gets only 188.
        content.replace(begin, std::min<std::uint64_t>(end - begin, 400), text, 0, std::min<std::uint64_t>(end - begin, 400));
    }
    return content;
}

}  // namespace vesk::test
