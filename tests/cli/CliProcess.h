#pragma once

// Runs a program (vesk-cli, python3) as a child process and captures what it prints.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

struct ProcessResult {
    int exitStatus = -1;  // the exit status, or 128 + signal when the child was killed
    std::string out;
    std::string err;
    std::uint64_t peakResidentBytes = 0;  // the most memory the child held at once
};

// A child process started by startProgram; killed and reaped on destruction unless waited for.
class RunningProgram {
public:
    RunningProgram(int pid, std::string outPath, std::string errPath)
        : pid_(pid), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {}
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void signal(int number) const;
    ProcessResult wait();

private:
    int pid_;
    std::string outPath_;
    std::string errPath_;
};

// Starts `program` as runProgram does, without waiting. `inChild` runs in the child just before
// the program replaces it (async-signal-safe calls only, such as setrlimit).
RunningProgram startProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& scratchDir,
                            const std::vector<std::pair<std::string, std::string>>& environment = {},
                            std::function<void()> inChild = {});

// Runs `program` (looked up on PATH when it has no '/') with `arguments`; stdin is /dev/null,
// stdout and stderr go through files in `scratchDir`. `environment` adds or replaces variables.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& scratchDir,
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

inline ProcessResult runCli(const std::vector<std::string>& arguments, const std::string& scratchDir,
                            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return runProgram(VESK_CLI_PATH, arguments, scratchDir, environment);
}

// A log row as vesk-cli prints it: the text, the sector number, the time of day, and after a
// failure the system's reason.
struct PrintedRow {
    std::string text;
    std::string sector;
    std::string reason = {};
    bool operator==(const PrintedRow&) const = default;
};

std::vector<std::string> outputLines(const std::string& text);
std::vector<PrintedRow> printedRows(const std::string& out);

// Disk contents in which every 512-byte block differs from the others, so a misplaced block shows.
// Most blocks compress well; every fifth (or every one, when `incompressible`) is random.
std::string diskContent(std::uint64_t bytes, std::uint32_t seed, bool incompressible = false);

}  // namespace vesk::test

#include <ostream>

namespace vesk::test {
inline void PrintTo(const PrintedRow& row, std::ostream* out) { *out << "{" << row.text << ", " << row.sector << ", " << row.reason << "}"; }
}  // namespace vesk::test
