/*
 * Passes the engine's events from its worker to windowSide on this object's thread through queued
 * calls. Log rows collect in rows_ under mutex_ and go on together, and every other event flushes
 * them first, so events keep the engine's order.
 */
#include "pages/ProcessRelay.h"

#include <QThread>

namespace vesk::pages {

ProcessRelay::ProcessRelay(engine::TransferObserver& windowSide) : windowSide_(windowSide) {}

void ProcessRelay::flushRows() {
    std::vector<engine::LogRow> rows;
    {
        std::lock_guard lock(mutex_);
        rows.swap(rows_);
        // Cleared under the lock, so a row arriving just after the swap posts a new flush.
        flushPosted_ = false;
    }
    if (!rows.empty()) windowSide_.onLogRows(rows);
}

void ProcessRelay::post(std::function<void()> call) {
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            flushRows();
            call();
        },
        Qt::QueuedConnection);
}

void ProcessRelay::onLogRow(const engine::LogRow& row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
    // While a flush is pending, further rows only join its batch: one queued call per batch, not
    // per row.
    if (flushPosted_) return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { flushRows(); }, Qt::QueuedConnection);
}

void ProcessRelay::onElapsedTimer(bool running) {
    post([this, running] { windowSide_.onElapsedTimer(running); });
}

void ProcessRelay::onMessage(const engine::MessageText& message) {
    // Taking `message` by reference holds because both paths finish show before onMessage returns:
    // directly, or through the blocking queued call.
    auto show = [this, &message] {
        flushRows();
        windowSide_.onMessage(message);
    };
    // The engine calls from its worker; a call from the window's thread (the start row) runs at once.
    if (QThread::currentThread() == thread())
        show();
    else
        QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
}

void ProcessRelay::onFinished(const engine::RunSummary& summary) {
    post([this, summary] { windowSide_.onFinished(summary); });
}

}  // namespace vesk::pages
