#include "tools/cli/CliObserver.h"

#include "config/TextLookup.h"

namespace vesk::cli {

CliObserver::CliObserver(std::string languageFilePath, std::uint64_t totalBytes, bool showProgress)
    : languageFilePath_(std::move(languageFilePath)), totalBytes_(totalBytes), showProgress_(showProgress) {}

std::string CliObserver::text(const std::string& key, std::string_view section) const {
    std::string found = config::LookupText(languageFilePath_, key, 512, {}, section);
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
    std::printf("%-32s %14s  %s\n", text(row.key, row.section).c_str(), row.sectorText.c_str(), row.timeText.c_str());
    std::fflush(stdout);
}

void CliObserver::onMessage(const engine::MessageText& message) {
    clearProgressLine();
    std::printf("%s\n", message.key.empty() ? message.literal.c_str() : text(message.key, message.section).c_str());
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
