#include "pages/ProgressReadout.h"

namespace vesk::pages {

void ProgressReadout::show(const engine::ProgressReading& reading, std::optional<double> runSeconds,
                           bool compressedRestore, const config::Texts& texts) {
    if (reading.phase == engine::RunPhase::Ended) return;  // the end event shows the end
    if (reading.phase != phase_) {
        // The copy is whole before its check begins, which counts again from nothing at its own speed.
        bar_->setValue(1000);
        bar_->setValue(0);
        phase_ = reading.phase;
        estimator_ = engine::ThroughputEstimator();
    }
    bar_->setValue(progressPermille(reading));
    percent_->setText(percentText(reading));
    if (!runSeconds) return;
    estimator_.addSample(*runSeconds, reading.bytesDone);
    RunRate rate;
    rate.bytesPerSecond = estimator_.bytesPerSecond();
    if (compressedRestore && reading.phase == engine::RunPhase::Copying)
        rate.percentOfImageRead = progressPermille(reading) / 10;
    else
        rate.secondsLeft = estimator_.secondsLeft(reading.bytesToMove);
    showRate(rate, texts);
}

void ProgressReadout::showRate(const RunRate& rate, const config::Texts& texts) {
    shownRate_ = rate;
    rate_->setText(runRateText(rate, texts));
}

}  // namespace vesk::pages
