#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/TransferObserver.h"

namespace vesk::pages {

// What a run tells the process page, as the page takes it on the window's thread.
class ProcessView {
public:
    virtual ~ProcessView() = default;
    virtual void appendRows(const std::vector<engine::LogRow>& rows) = 0;
    virtual void showProgress(std::uint32_t permille) = 0;
    virtual void showPercentText(const std::string& text) = 0;
    virtual void runElapsedTimer(bool running) = 0;
    virtual void showRunMessage(const engine::MessageText& message) = 0;
    virtual void runFinished(const engine::RunSummary& summary) = 0;
};

// The engine's observer on the worker thread, handing everything to the window's thread: rows in
// batches (a failing disk can give one per unit), progress only when its value changes, and
// messages that hold the worker until the person has closed them. Calls reach the view in the
// order the engine made them.
class ProcessRelay : public QObject, public engine::TransferObserver {
    Q_OBJECT
public:
    explicit ProcessRelay(ProcessView& view);

    void onLogRow(const engine::LogRow& row) override;
    void onProgress(std::uint32_t permille) override;
    void onPercentText(const std::string& text) override;
    void onElapsedTimer(bool running) override;
    void onMessage(const engine::MessageText& message) override;
    void onFinished(const engine::RunSummary& summary) override;

    // On the window's thread: hands the rows gathered so far to the view.
    void flushRows();

private:
    // Runs `call` on the window's thread after the rows gathered before it.
    void post(std::function<void()> call);

    ProcessView& view_;
    std::mutex mutex_;
    std::vector<engine::LogRow> rows_;
    bool flushPosted_ = false;
    std::uint32_t lastPermille_ = UINT32_MAX;
};

}  // namespace vesk::pages
