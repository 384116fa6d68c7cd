/*
 * Each engine callback appends to the observer's public vectors in arrival order, so a test
 * compares them after the run; onFinished counts its calls and keeps only the last summary.
 */
#include "tests/support/RecordingObserver.h"

namespace vesk::test {

void RecordingObserver::onLogRow(const engine::LogRow& row) {
    rows.push_back({row.index, row.key, std::string(row.section), row.sectorText});
    rowErrors.push_back(row.systemError);
}
void RecordingObserver::onElapsedTimer(bool running) { timer.push_back(running); }
void RecordingObserver::onMessage(const engine::MessageText& message) {
    messages.push_back(message.key.empty() ? message.literal : message.key);
    messageTexts.push_back(message);
}
void RecordingObserver::onFinished(const engine::RunSummary& finishedRun) {
    ++finished;
    summary = finishedRun;
}

}  // namespace vesk::test
