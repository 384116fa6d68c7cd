#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disks/DiskList.h"
#include "disks/PageCallbacks.h"
#include "shell/Page.h"

namespace vesk::shell {
class CMarquee;
class CXListCtrl;
}  // namespace vesk::shell

namespace vesk::pages {

// What the clone, image and restore pages share: the header, the grey bands and frame with the
// page's title, the back button, the disk lists and their filling, and the please-wait window
// while work runs off the window's thread (the frame is disabled meanwhile).
class SelectionPage : public shell::Page {
    Q_OBJECT
public:
    static constexpr quint32 kBackButton = 111213;
    static constexpr quint32 kBackCommand = kBackButton & 0xFFFF;

    SelectionPage(shell::CMainfrm& frame, const char* titleKey);
    ~SelectionPage() override;

    // The disks are gathered again; the lists refill, and the disks that are still there keep
    // their ticks (a tick goes with the disk, not with its "Drive# N" label, which may move).
    void onDeviceChange() override;

    // True while work runs on the page's worker thread.
    bool busy() const { return busy_; }
    shell::CMarquee* pleaseWaitWindow() const { return pleaseWait_.get(); }

    // Shows the confirmation of the job with the warnings of the destination's use; true to go
    // on. Tests answer it in code.
    std::function<std::optional<engine::RunChoices>(const std::vector<engine::MessageText>& warnings)> confirmJob;

signals:
    // The lists hold the disks of the latest enumeration.
    void listsFilled();
    // Work behind the please-wait window has ended.
    void backgroundWorkDone();

protected:
    void handleCommand(quint32 command) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Fills the page's lists from the disk list and enters the page's no-choice state.
    virtual void fillLists() = 0;
    // After the refill, once the disks still there are ticked again.
    virtual void listsRefilled() {}
    // A command of the page's own controls; false when it is not one of them.
    virtual bool handlePageCommand(quint32 command) = 0;
    // What a page draws on top of the shared painting.
    virtual void paintContent(QPainter&) {}

    // Gathers the disks on the worker thread (behind the please-wait window at the page's start).
    // With `keepTicks`, the disks still there are ticked again; otherwise the choice starts afresh.
    void gatherDisks(bool behindPleaseWait, bool keepTicks = false);
    // Runs `work` on the worker thread and `done` back on the window's thread; with a text, behind
    // the please-wait window and with the frame disabled. Work asked for while other work runs
    // waits its turn.
    void runInBackground(std::function<void()> work, std::function<void()> done, const QString& pleaseWaitText);

    // A disk list, named for assistive technology by the title above it.
    shell::CXListCtrl* addDiskList(quint32 id, const QRect& rect, const char* nameKey);
    static void fillRows(shell::CXListCtrl* list, const std::vector<const disks::DiskRecord*>& records);
    // The one ticked row's disk label; empty when no row is ticked. A click on a row's text does
    // not tick it, so the last row clicked is not always the chosen one.
    static std::string tickedLabel(const shell::CXListCtrl* list);
    static bool anyTicked(const shell::CXListCtrl* list);
    static void untickAllBut(shell::CXListCtrl* list, int row);
    QLabel* addTitle(quint32 id, const QRect& rect, const char* key, const QColor& background);
    shell::CXCmdBtn* addProceedButton(quint32 id, const char* captionKey);
    shell::CXCmdBtn* addBrowseButton(quint32 id, const QRect& rect);
    QLabel* addTextLabel(quint32 id, const QRect& rect);
    // A read-only box that shows a chosen path.
    QLineEdit* addPathBox(quint32 id, const QRect& rect, const char* nameKey);
    // Every disk of the list, in its order.
    std::vector<const disks::DiskRecord*> allDisks();

    disks::DiskList& diskList();
    engine::TransferJob& job();
    // The confirmation, the message box and the navigation as the job preparation needs them.
    disks::PageCallbacks callbacks();
    QString text(const char* key) const;

    QFont pageFont_;
    QFont titleFont_;

private:
    const char* titleKey_;
    std::unique_ptr<shell::CMarquee> pleaseWait_;
    struct BackgroundWork {
        std::function<void()> work;
        std::function<void()> done;
        QString pleaseWaitText;
        bool gathersDisks = false;
        std::shared_ptr<bool> keepsTicks;  // a gathering's: shared with its refill
    };
    void queueWork(BackgroundWork work);
    // The disk ticked in each of the page's lists, in the lists' order; none for a list without.
    std::vector<std::optional<disks::DiskFact>> tickedDisks();
    // Ticks again, as the user would, each disk that is still listed.
    void tickAgain(const std::vector<std::optional<disks::DiskFact>>& ticked);
    void startNextWork();

    std::deque<BackgroundWork> waiting_;
    std::thread worker_;
    bool busy_ = false;
    bool disabledFrame_ = false;
};

// Every list on the pages shows these columns of a disk, in this order.
QStringList diskRowTexts(const disks::DiskRecord& record);

}  // namespace vesk::pages
