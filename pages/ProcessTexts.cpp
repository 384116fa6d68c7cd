/*
 * Turns run progress into the texts the process page shows: clock strings, thousandths and percent
 * for the bar, and the line of speed with time left or share read.
 */
#include "pages/ProcessTexts.h"

#include <algorithm>
#include <cmath>

namespace vesk::pages {
namespace {

QString twoDigits(std::uint64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString text(const config::Texts& texts, const char* key) { return QString::fromStdString(texts.get(key)); }

}  // namespace

QString elapsedText(std::uint64_t seconds) {
    // Past a day the hours wrap. For example, 90061 seconds leaves 3661 within the day and shows
    // as 01:01:01.
    const std::uint64_t withinDay = seconds % 86400;
    return twoDigits(withinDay / 3600) + ':' + twoDigits(withinDay / 60 % 60) + ':' + twoDigits(withinDay % 60);
}

int progressPermille(const engine::ProgressReading& reading) {
    if (reading.bytesToMove == 0) return 0;
    // Clamped so that bytesDone beyond bytesToMove still gives 1000 and no more.
    const std::uint64_t done = std::min(reading.bytesDone, reading.bytesToMove);
    // In two steps: a disk's bytes times 1000 could pass 2^64.
    const std::uint64_t whole = done / reading.bytesToMove * 1000;
    const auto part = static_cast<std::uint64_t>(static_cast<long double>(done % reading.bytesToMove) * 1000 /
                                                 static_cast<long double>(reading.bytesToMove));
    return static_cast<int>(whole + part);
}

QString percentText(const engine::ProgressReading& reading) {
    // Integer division truncates, so 999 thousandths shows 99%. It reads 100% only at the end.
    return QStringLiteral("  %1%").arg(progressPermille(reading) / 10);
}

QString durationText(double seconds) {
    // A negative estimate shows as 0:00:00. Seconds are rounded, so 3725.4 shows as 1:02:05.
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds)));
    return QString::number(whole / 3600) + ':' + twoDigits(whole / 60 % 60) + ':' + twoDigits(whole % 60);
}

QString runRateText(const RunRate& rate, const config::Texts& texts) {
    if (!rate.bytesPerSecond) return {};
    QString line = text(texts, "IDS_SPEED") + ' ' + QString::number(*rate.bytesPerSecond / 1e6, 'f', 1) + ' ' +
                   text(texts, "IDS_MBPS");
    // When both are set, the share of the image read wins over the time left.
    if (rate.percentOfImageRead) {
        line += QStringLiteral("    ") + QString::fromStdString(config::fillIn(
                                              texts.get("IDS_IMAGE_READ"),
                                              {{"percent", std::to_string(*rate.percentOfImageRead) + "%"}}));
    } else if (rate.secondsLeft) {
        line += QStringLiteral("    ") + text(texts, "IDS_TIME_LEFT") + ' ' + durationText(*rate.secondsLeft);
    }
    return line;
}

}  // namespace vesk::pages
