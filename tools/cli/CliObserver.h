#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/TextLookup.h"
#include "engine/TransferObserver.h"
#include "engine/ThroughputEstimator.h"
#include "platform/TextFile.h"

namespace vesk::cli {

// Prints rows (with the system's reason beside a failure) and messages on stdout as they happen
// and, when stderr is a terminal, a progress line there (percent, MB/s, time left), redrawn at
// most five times a second.
class CliObserver final : public engine::TransferObserver {
public:
    CliObserver(config::Texts texts, std::uint64_t totalBytes, bool showProgress);

    void onLogRow(const engine::LogRow& row) override;
    void onProgress(std::uint32_t permille) override;
    void onPercentText(const std::string&) override {}
    void onElapsedTimer(bool) override {}
    void onMessage(const engine::MessageText& message) override;
    void onFinished(const engine::RunSummary&) override { clearProgressLine(); }

    // Rows and messages also go into this log as they appear.
    void logTo(platform::TextFile* log) { log_ = log; }

private:
    void clearProgressLine();
    std::string text(const std::string& key, std::string_view section) const;

    config::Texts texts_;
    std::uint64_t totalBytes_;
    bool showProgress_;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_{};
    engine::ThroughputEstimator estimator_;
    platform::TextFile* log_ = nullptr;
};

}  // namespace vesk::cli
