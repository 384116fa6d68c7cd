#pragma once

#include <QLabel>
#include <QProgressBar>
#include <optional>

#include "config/TextLookup.h"
#include "engine/RunProgress.h"
#include "engine/ThroughputEstimator.h"
#include "pages/ProcessTexts.h"

namespace vesk::pages {

// Where the run stands, as the process page shows it: the bar, the percentage beside it and the
// line of speed and time left, from readings of the run's progress into the one estimator. A new
// phase (the verification) starts the bar and the speed again from nothing.
class ProgressReadout {
public:
    ProgressReadout(QProgressBar* bar, QLabel* percent, QLabel* rate) : bar_(bar), percent_(percent), rate_(rate) {}

    // `runSeconds`: the run's own time, nothing while its clock stands (no speed is measured then).
    // A compressed restore cannot tell how long its image takes to read: it says how much it read.
    void show(const engine::ProgressReading& reading, std::optional<double> runSeconds, bool compressedRestore,
              const config::Texts& texts);
    void showRate(const RunRate& rate, const config::Texts& texts);
    // The rate line again, in a new language.
    void showIn(const config::Texts& texts) { showRate(shownRate_, texts); }

private:
    QProgressBar* bar_;
    QLabel* percent_;
    QLabel* rate_;
    engine::RunPhase phase_ = engine::RunPhase::Copying;
    engine::ThroughputEstimator estimator_;
    RunRate shownRate_;
};

}  // namespace vesk::pages
