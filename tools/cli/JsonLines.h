#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/RunProgress.h"
#include "engine/RunSummary.h"

namespace vesk::cli {

// `text` as a JSON string, quotes included; bytes that are not valid UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

// What --json prints on stdout: one JSON object per line, each with its "event", written whole
// and flushed at once, from any thread. Nothing else goes to stdout meanwhile.
class JsonLines {
public:
    void start(std::string_view operation, std::string_view source, std::string_view destination);
    void progress(const engine::ProgressReading& reading);
    void row(std::string_view text, std::string_view sector, std::string_view time, int systemError);
    void message(std::string_view text);
    // The run's outcome and hash, for the end object; `outcome` is a word such as "completed".
    void noteOutcome(std::string outcome, std::string sha256);
    // The last object; `exitStatus` is the program's. Once only.
    void end(int exitStatus);
    bool ended() const { return ended_; }

private:
    void printLine(const std::string& object);

    std::mutex mutex_;
    std::string outcome_ = "refused";
    std::string sha256_;
    bool ended_ = false;
};

// The word for an outcome in the end object.
std::string outcomeWord(engine::RunOutcome outcome);

}  // namespace vesk::cli
