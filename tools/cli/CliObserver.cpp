#include "tools/cli/CliObserver.h"

#include "engine/RunLog.h"
#include "platform/SystemText.h"

namespace vesk::cli {

CliObserver::CliObserver(config::Texts texts, std::uint64_t totalBytes, bool showProgress)
    : texts_(std::move(texts)), totalBytes_(totalBytes), showProgress_(showProgress) {}

std::string CliObserver::text(const std::string& key, std::string_view section) const {
    std::string found = texts_.get(key, {}, section);
    return found.empty() ? key : found;
}

void CliObserver::clearProgressLine() {
    if (progressShown_) {
        std::fputs("\r\033[K", stderr);
        progressShown_ = false;
    }
}

void CliObserver::onLogRow(const engine::LogRow& row) {
    clearProgressLine();
    std::string reason = row.systemError == 0 ? std::string() : "  " + platform::describeError(row.systemError);
    const std::string shown = row.values.empty() ? text(row.key, row.section) : engine::rowText(row, texts_);
    std::printf("%-32s %14s  %s%s\n", shown.c_str(), row.sectorText.c_str(), row.timeText.c_str(), reason.c_str());
    if (log_ != nullptr) log_->append(engine::runLogRow(shown, row.sectorText, row.timeText, row.systemError));
    std::fflush(stdout);
}

void CliObserver::onMessage(const engine::MessageText& message) {
    clearProgressLine();
    std::string shown = message.key.empty() ? message.literal : config::fillIn(text(message.key, message.section), message.values);
    if (!message.key.empty() && !message.appendKey.empty())
        shown += "\n\n" + config::fillIn(text(message.appendKey, message.section), message.values);
    std::printf("%s\n", shown.c_str());
    if (log_ != nullptr) log_->append(shown + "\n");
    std::fflush(stdout);
}

void CliObserver::onProgress(std::uint32_t permille) {
    if (!showProgress_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < std::chrono::milliseconds(200) && permille < 1000) return;
    lastDrawn_ = now;
    double seconds = std::chrono::duration<double>(now - started_).count();
    std::uint64_t done = totalBytes_ / 1000 * std::min<std::uint32_t>(permille, 1000);
    estimator_.addSample(seconds, done);
    char line[160];
    int used = std::snprintf(line, sizeof line, "\r%5.1f%%", permille / 10.0);
    if (auto speed = estimator_.bytesPerSecond())
        used += std::snprintf(line + used, sizeof line - used, "  %8.1f MB/s", *speed / 1e6);
    if (auto left = estimator_.secondsLeft(totalBytes_)) {
        auto s = static_cast<unsigned long>(*left + 0.5);
        std::snprintf(line + used, sizeof line - used, "  ETA %lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    }
    std::fputs(line, stderr);
    std::fputs("\033[K", stderr);
    progressShown_ = true;
}

}  // namespace vesk::cli
