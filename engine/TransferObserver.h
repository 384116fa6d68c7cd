#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::engine {

// One row of the event log. The text is looked up by the observer, by key and section, at the
// moment it shows the row.
struct LogRow {
    std::int32_t index = 0;
    std::string key;
    std::string_view section;
    std::string sectorText;
    std::string timeText;
};

// A message for a blocking message box: a language key, or a fixed text when `key` is empty.
struct MessageText {
    std::string key;
    std::string_view section;
    std::string literal;
};

// How the engine tells its face (the process page, vesk-cli) what happens. Calls come from the
// worker thread, in the order of the sequential algorithm.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void onLogRow(const LogRow& row) = 0;
    virtual void onProgress(std::uint32_t permille) = 0;
    // Only called when the text differs from the one shown before.
    virtual void onPercentText(const std::string& text) = 0;
    virtual void onElapsedTimer(bool running) = 0;
    // Returns once the user has closed the message.
    virtual void onMessage(const MessageText& message) = 0;
    // The run completed: show the finish button.
    virtual void onFinished() = 0;
};

}  // namespace vesk::engine
