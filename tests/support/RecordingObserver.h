/*
 * Declares an observer that keeps what the engine reports for later comparison. RecordedRow copies
 * the log row's fields, and its defaulted == lets whole vectors be compared with EXPECT_EQ.
 * PrintTo gives googletest a readable form of a row in failure messages.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/TransferObserver.h"

namespace vesk::test {

struct RecordedRow {
    std::int32_t index;
    std::string key;
    std::string section;
    std::string sector;

    bool operator==(const RecordedRow&) const = default;
};

// Records everything the engine reports, in order.
class RecordingObserver : public engine::TransferObserver {
public:
    void onLogRow(const engine::LogRow& row) override;
    void onElapsedTimer(bool running) override;
    void onMessage(const engine::MessageText& message) override;
    void onFinished(const engine::RunSummary& summary) override;

    std::vector<RecordedRow> rows;
    std::vector<bool> timer;
    std::vector<std::string> messages;  // the key, or the fixed text
    std::vector<engine::MessageText> messageTexts;
    // Kept index for index beside rows, since RecordedRow holds no error.
    std::vector<int> rowErrors;          // the errno beside each row
    int finished = 0;
    engine::RunSummary summary;
};

}  // namespace vesk::test

#include <ostream>

namespace vesk::test {
inline void PrintTo(const RecordedRow& row, std::ostream* out) {
    *out << "{" << row.index << ", " << row.key << ", " << row.section << ", " << row.sector << "}";
}
}  // namespace vesk::test
