/*
 * Shows the engine's rows and messages as text above the progress line or, once printAsJson is
 * set, as JSON lines. Once logTo is set, it also copies each shown row and message into the log.
 * The finish stops the progress line.
 */
#include "tools/cli/CliObserver.h"

#include "engine/RunLog.h"
#include "platform/SystemText.h"

namespace vesk::cli {

CliObserver::CliObserver(config::Texts texts, ProgressLine& progressLine)
    : texts_(std::move(texts)), progressLine_(progressLine) {}

std::string CliObserver::text(const std::string& key, std::string_view section) const {
    std::string found = texts_.get(key, {}, section);
    // A key with no text in the table is shown as the key itself.
    return found.empty() ? key : found;
}

void CliObserver::onLogRow(const engine::LogRow& row) {
    // The system's reason goes only into the text line; JSON and the log get the raw error number.
    std::string reason = row.systemError == 0 ? std::string() : "  " + platform::describeError(row.systemError);
    const std::string shown = row.values.empty() ? text(row.key, row.section) : engine::rowText(row, texts_);
    if (json_ != nullptr) {
        json_->row(shown, row.sectorText, row.timeText, row.systemError);
    } else {
        progressLine_.above([&] {
            std::printf("%-32s %14s  %s%s\n", shown.c_str(), row.sectorText.c_str(), row.timeText.c_str(), reason.c_str());
            std::fflush(stdout);
        });
    }
    if (log_ != nullptr) log_->append(engine::runLogRow(shown, row.sectorText, row.timeText, row.systemError));
}

void CliObserver::onMessage(const engine::MessageText& message) {
    std::string shown = message.key.empty() ? message.literal : config::fillIn(text(message.key, message.section), message.values);
    // appendKey is read only for keyed messages and is joined after a blank line.
    if (!message.key.empty() && !message.appendKey.empty())
        shown += "\n\n" + config::fillIn(text(message.appendKey, message.section), message.values);
    if (json_ != nullptr) {
        json_->message(shown);
    } else {
        progressLine_.above([&] {
            std::printf("%s\n", shown.c_str());
            std::fflush(stdout);
        });
    }
    if (log_ != nullptr) log_->append(shown + "\n");
}

}  // namespace vesk::cli
