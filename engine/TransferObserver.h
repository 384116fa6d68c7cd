#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/TextLookup.h"
#include "engine/RunSummary.h"

namespace vesk::engine {

// One row of the event log. The text is looked up by the observer, by key and section, at the
// moment it shows the row.
struct LogRow {
    std::int32_t index = 0;
    std::string key;
    std::string_view section;
    std::string sectorText;
    std::string timeText;
    // The errno of the read or write a failure row stands for; 0 for other rows.
    int systemError = 0;
    // Fill the text's placeholders "{name}".
    std::vector<std::pair<std::string, std::string>> values = {};
};

// A message for a blocking message box: a language key, or a fixed text when `key` is empty.
// A looked-up text may hold placeholders "{name}", which `values` fill in.
struct MessageText {
    std::string key;
    std::string_view section;
    std::string literal;
    std::vector<std::pair<std::string, std::string>> values = {};
    // A second text after the first, with the same values (what the verify pass found).
    std::string appendKey = {};
};

// The row's text as a person reads it in `texts`, with its values filled in.
std::string rowText(const LogRow& row, const config::Texts& texts);

// The message as a person reads it in `texts`: the key's text with its values filled in, or the
// fixed text.
std::string shownText(const MessageText& message, const config::Texts& texts);

// What became of sectors of the source that were not copied as they are.
enum class SectorDamage {
    Unreadable,    // read, and every read failed: the copy holds zeros, or the fill pattern
    FilledUnread,  // filled after an unreadable one without being read
};

// How the engine tells its face (the process page, vesk-cli) what happens: the events of a run.
// Calls come from the worker thread, in the order of the sequential algorithm. Where the run
// stands is not pushed: the face reads TransferEngine::progress() on its own clock.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void onLogRow(const LogRow& row) = 0;
    // Rows that arrived together (a relay gathers a failing disk's many rows): one at a time
    // unless the face takes them at once.
    virtual void onLogRows(const std::vector<LogRow>& rows) {
        for (const LogRow& row : rows) onLogRow(row);
    }
    virtual void onElapsedTimer(bool running) = 0;
    // Returns once the user has closed the message.
    virtual void onMessage(const MessageText& message) = 0;
    // The run is over, completed or not; its handles are closed. The last call of a run.
    virtual void onFinished(const RunSummary& summary) = 0;
};

}  // namespace vesk::engine
