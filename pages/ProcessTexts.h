#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "config/TextLookup.h"
#include "engine/RunProgress.h"

namespace vesk::pages {

// The elapsed time of a run as the process page shows it: hours within a day, minutes, seconds.
QString elapsedText(std::uint64_t seconds);

// How far a phase has come, in thousandths, as the bar shows it: never past the end.
int progressPermille(const engine::ProgressReading& reading);
// The same beside the bar, in whole percent: "  42%".
QString percentText(const engine::ProgressReading& reading);

// A time left: hours (as many as it takes), minutes, seconds.
QString durationText(double seconds);

// What the line under the progress bar says while a run goes on: its speed and the time left,
// or, for a run whose length is not known in advance, the speed and the share of the image read.
// Empty until a speed is known.
struct RunRate {
    std::optional<double> bytesPerSecond;
    std::optional<double> secondsLeft;
    std::optional<int> percentOfImageRead;
};
QString runRateText(const RunRate& rate, const config::Texts& texts);

}  // namespace vesk::pages
