#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "config/TextLookup.h"
#include "engine/TransferObserver.h"
#include "platform/TextFile.h"
#include "tools/cli/JsonLines.h"
#include "tools/cli/ProgressLine.h"

namespace vesk::cli {

// Prints rows (with the system's reason beside a failure) and messages on stdout as they happen,
// above the progress line, which reads the run's progress on its own clock.
class CliObserver final : public engine::TransferObserver {
public:
    CliObserver(config::Texts texts, ProgressLine& progressLine);

    void onLogRow(const engine::LogRow& row) override;
    void onElapsedTimer(bool) override {}
    void onMessage(const engine::MessageText& message) override;
    void onFinished(const engine::RunSummary&) override { progressLine_.stop(); }

    // Rows and messages also go into this log as they appear.
    void logTo(platform::TextFile* log) { log_ = log; }
    // Rows and messages go to stdout as JSON objects instead of text.
    void printAsJson(JsonLines* json) { json_ = json; }

private:
    std::string text(const std::string& key, std::string_view section) const;

    config::Texts texts_;
    ProgressLine& progressLine_;
    platform::TextFile* log_ = nullptr;
    JsonLines* json_ = nullptr;
};

}  // namespace vesk::cli
