#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/TransferObserver.h"

namespace vesk::pages {

// The engine's observer on the worker thread, handing each event to `windowSide` on the window's
// thread: rows in batches (a failing disk can give one per unit), and messages that hold the
// worker until the person has closed them. Events reach `windowSide` in the order the engine made
// them. Progress does not pass here: the window reads it from the engine on its own clock.
class ProcessRelay : public QObject, public engine::TransferObserver {
    Q_OBJECT
public:
    explicit ProcessRelay(engine::TransferObserver& windowSide);

    void onLogRow(const engine::LogRow& row) override;
    void onElapsedTimer(bool running) override;
    void onMessage(const engine::MessageText& message) override;
    void onFinished(const engine::RunSummary& summary) override;

    // On the window's thread: hands the rows gathered so far on.
    void flushRows();

private:
    // Runs `call` on the window's thread after the rows gathered before it.
    void post(std::function<void()> call);

    engine::TransferObserver& windowSide_;
    std::mutex mutex_;
    std::vector<engine::LogRow> rows_;
    bool flushPosted_ = false;
};

}  // namespace vesk::pages
