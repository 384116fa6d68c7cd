#pragma once

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/Checkpoint.h"
#include "engine/RunLog.h"
#include "engine/RunProgress.h"
#include "engine/TransferJob.h"
#include "engine/TransferObserver.h"
#include "engine/UnreadableRetry.h"
#include "pages/ProcessLogList.h"
#include "pages/ProcessRun.h"
#include "pages/ProcessTexts.h"
#include "pages/ProgressReadout.h"
#include "pages/RunClock.h"
#include "shell/Page.h"

namespace vesk::pages {

struct DamagedFilesQuery;

// The process page: runs the job (ProcessRun) and shows its rows and messages as they come, and
// its progress, percentage, speed and elapsed time as it reads them on its own clock; Pause holds
// the run at its next checkpoint, Cancel asks first and stops it there. When the run is over,
// Finish leads home and Back to the operation's page.
class CProgressBar : public shell::Page, private engine::TransferObserver {
    Q_OBJECT
public:
    static constexpr quint32 kPauseButton = 111269;
    static constexpr quint32 kCancelButton = 111253;
    static constexpr quint32 kFinishButton = 111228;
    static constexpr quint32 kBackButton = 111213;
    static constexpr quint32 kSaveLogButton = 111271;
    static constexpr quint32 kSaveMapButton = 111272;
    static constexpr quint32 kDamagedFilesButton = 111273;
    static constexpr quint32 kRetryUnreadableButton = 111274;

    enum class State { Running, Paused, Completed, Cancelled, Stopped };

    // Starts the run of the frame's job at once.
    explicit CProgressBar(shell::CMainfrm& frame);
    ~CProgressBar() override;

    // The cancel question: true for Yes. Tests answer it in code.
    std::function<bool(const QString& text, const QString& caption)> askToCancel;
    // Where a log or a map is saved (the suggested name given); empty when the user cancels.
    std::function<QString(const QString& suggested)> chooseSavePath;
    // Opens the job's source and destination again for a retry of the unreadable sectors.
    // Tests over disks in memory hand their disks again.
    std::function<std::optional<engine::OpenFailure>(engine::TransferJob&)> reopenForRetry = engine::reopenInPlace;

    // After the run: the log (the run, both disks, the settings, the rows with the system's
    // reasons) and the map of the sectors not copied, as files a person keeps.
    void saveLog();
    void saveMap();
    QString logText() const;
    // After a clone or image that could not copy some sectors of its source: what lay on them.
    void showDamagedFiles();
    // After a clone or raw image that met unreadable sectors: a new run of the same source and
    // destination that reads only those sectors, as often as the settings' retries say (once at
    // least), with the rows, progress and end of any run.
    void retryUnreadable();

    State state() const { return state_; }
    std::uint64_t elapsedSeconds() const { return elapsedSeconds_; }
    QTreeWidget* logList() const { return logList_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* percentLabel() const { return percentLabel_; }
    QLabel* elapsedLabel() const { return elapsedLabel_; }
    QLabel* rateLabel() const { return rateLabel_; }
    // Seconds the run has been going, paused time left out: what its speed is measured over.
    double activeSeconds() const { return clock_.seconds(); }
    engine::Checkpoint& checkpoint() { return run_->checkpoint(); }
    // How many times rows were added to the log: a failing disk's thousands of rows come in batches.
    int rowBatches() const { return logList_->batches(); }

    void pauseOrResume();
    void cancel();

signals:
    // The run is over and its worker has ended.
    void runEnded();

protected:
    void handleCommand(quint32 command) override;
    void languageChanged() override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The run's events, on the window's thread.
    void onLogRow(const engine::LogRow& row) override { onLogRows({row}); }
    void onLogRows(const std::vector<engine::LogRow>& rows) override;
    void onElapsedTimer(bool running) override;
    void onMessage(const engine::MessageText& message) override;
    void onFinished(const engine::RunSummary& summary) override;

    // Starts the run of the job as it stands, the page showing it from its start.
    void startRun();
    void addRow(const char* key);
    void tick();
    // Reads where the run stands: the bar, the percentage and the speed.
    void readProgress();
    // Stops or restarts the clock of the run's own time (not paused, not waiting on a message).
    void holdClock(bool hold);
    void leaveFor(quint32 command);
    // The operation buttons at the bottom right, each as wide as its caption in this language.
    void layOutButtons();
    // The disks as the list showed them when the run began: the log names them so.
    void describeDisks();
    void saveText(const QString& suggested, const std::string& contents);
    // What showDamagedFiles looks up; nothing to read from when there is nothing to show.
    DamagedFilesQuery damagedFilesQuery() const;

    engine::TransferJob& job_;
    QFont pageFont_;
    ProcessLogList* logList_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    QLabel* elapsedLabel_ = nullptr;
    QTimer elapsedTimer_;
    QLabel* rateLabel_ = nullptr;
    QTimer progressTimer_;
    RunClock clock_;
    std::unique_ptr<ProgressReadout> readout_;
    std::uint64_t elapsedSeconds_ = 0;
    bool timerWanted_ = false;
    State state_ = State::Running;
    bool cancelConfirmed_ = false;
    std::time_t startedAt_ = 0;
    std::time_t endedAt_ = 0;
    std::string outcomeText_;
    engine::DiskDescription sourceDescription_;
    engine::DiskDescription destinationDescription_;

    // Set while a retry of the unreadable sectors runs: what to put back in the job after it.
    std::optional<engine::RetryAim> retryAim_;
    std::unique_ptr<ProcessRun> run_;
};

}  // namespace vesk::pages
