/*
 * Base of the selection pages. It builds their shared parts (logo, header and back buttons, hidden
 * suite and link buttons, disk lists, titles, proceed, browse and path controls) and paints the
 * grey bands, the title and the frame around paintContent's drawing. Work that must not block the
 * window, chiefly gathering disk facts, waits in waiting_ and runs one item at a time on worker_.
 * Each item's done part runs back on the page's thread, which then starts the next item. Refreshes
 * keep at most one gathering waiting and can tick the same disks again, found by their facts,
 * after the lists are refilled.
 */
#include "pages/SelectionPage.h"

#include <QHeaderView>
#include <QPainter>

#include "disks/DiskFactsSnapshot.h"
#include "disks/Enumeration.h"
#include "engine/TransferObserver.h"
#include "pages/CDisplayInfo.h"
#include "pages/PageFonts.h"
#include "pages/PageLayout.h"
#include "shell/CMainfrm.h"
#include "shell/HomeLayout.h"
#include "shell/Navigation.h"
#include "shell/controls/CMarquee.h"
#include "shell/controls/CXCmdBtn.h"
#include "shell/controls/CXListCtrl.h"

namespace vesk::pages {
namespace {

constexpr quint32 kSuiteButton = shell::kCloudButton;
constexpr quint32 kFirstLinkButton = 11350;
constexpr QColor kBandGrey(221, 221, 221);
constexpr QColor kFrameGrey(220, 220, 220);

}  // namespace

// The five texts in the order addDiskList makes the columns: drive, model with device, size,
// serial number, total sectors.
QStringList diskRowTexts(const disks::DiskRecord& record) {
    return {QString::fromStdString(record.drive), QString::fromStdString(disks::modelWithDevice(record)),
            QString::fromStdString(record.sizeText), QString::fromStdString(record.serialNo),
            QString::fromStdString(record.totalSectors)};
}

SelectionPage::SelectionPage(shell::CMainfrm& frame, const char* titleKey)
    : Page(frame),
      pageFont_(pageFont(10)),
      titleFont_(pageFont(shell::pageFontPointSize(screenDpi()))),
      titleKey_(titleKey) {
    helpMenuFont_ = pageFont_;
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    // The logo's picture reaches into the title band; its focus stays above the page's title.
    shell::CXCmdBtn* logo = addLogoButton(selection::kLogo);
    // Inset by one pixel and ending 3 pixels above the title band. With the logo at 10 and the
    // band at 75, the height is 75 - 10 - 3 = 62.
    logo->setFocusFrame(QRect(1, 1, logo->width() - 3, selection::kTitleBand.top() - selection::kLogo.top() - 3));
    const shell::HeaderLayout header = addHeaderButtons();
    const QString cloud = cloudCaption();

    shell::CXCmdBtn* back = addButton(kBackButton, selection::kBack, 63542, 63541, 63543, 1119);
    back->setNotifyParent(true);
    back->setAccessibleName(text("IDS_BACK"));

    shell::CXCmdBtn* suite = addButton(kSuiteButton, header.cloud, 50085, 50085, 50085, 50085);
    suite->setCaption(cloud);
    suite->hide();
    const quint32 social[] = {11275, 1276, 11277};
    for (int i = 0; i < 3; ++i)
        addButton(kFirstLinkButton + i, selection::linkButtonRect(i, size()), social[i], social[i], social[i], social[i])
            ->hide();

    pleaseWait_ = std::make_unique<shell::CMarquee>(text("IDS_PLEASEWAIT"));
    pleaseWait_->centreOnScreen();

    // Gives nullopt when the dialog is not accepted, and the person's RunChoices otherwise.
    // callbacks() routes confirm through this member.
    confirmJob = [this](const std::vector<engine::MessageText>& warnings) -> std::optional<engine::RunChoices> {
        CDisplayInfo confirmation(job(), this->frame().context().language.texts(), warnings, this->window());
        if (confirmation.exec() != QDialog::Accepted) return std::nullopt;
        return confirmation.choices();
    };

    // A page starts from an empty list; its enumeration fills it.
    std::lock_guard lock(diskList().buildMutex());
    // Restarted while holding the list's build mutex, so this cannot interleave with other code
    // that builds the list under the same mutex.
    diskList().restart();
}

SelectionPage::~SelectionPage() {
    // The worker's lambda captures this, so the page waits for it before going away.
    if (worker_.joinable()) worker_.join();
    // If the page goes while work holds the frame disabled, the frame is enabled again here,
    // because the done part that would do it does not run for a destroyed page.
    if (disabledFrame_) frame().setEnabled(true);
}

disks::DiskList& SelectionPage::diskList() { return frame().context().diskList; }
engine::TransferJob& SelectionPage::job() { return frame().context().job; }
QString SelectionPage::text(const char* key) const { return Page::text(key); }

void SelectionPage::handleCommand(quint32 command) {
    if (command == kBackCommand) {
        frame().handleCommand(shell::kShowHomePage);  // this page is gone afterwards
        return;
    }
    // Commands the page itself does not take go on to the header.
    if (!handlePageCommand(command)) handleHeaderCommand(command);
}

disks::PageCallbacks SelectionPage::callbacks() {
    disks::PageCallbacks page;
    page.texts = frame().context().language.texts();
    page.confirm = [this](const std::vector<engine::MessageText>& warnings) { return confirmJob(warnings); };
    // The texts are copied when callbacks() is built, so messages use the language current at that
    // time.
    page.showMessage = [this, texts = page.texts](const engine::MessageText& message) {
        frame().showMessage(QString::fromStdString(engine::shownText(message, texts)), {});
    };
    page.navigate = [this](std::uint32_t command) { return frame().showPage(command); };
    page.diskFacts = frame().context().diskFacts;
    // A refresh asked for through the callbacks shows no please-wait and does not keep the ticks.
    page.refreshDisks = [this] { gatherDisks(false); };
    return page;
}

void SelectionPage::runInBackground(std::function<void()> work, std::function<void()> done,
                                    const QString& pleaseWaitText) {
    // Not a gathering, so it has no ticks flag (null) and never merges with another piece of work.
    queueWork({std::move(work), std::move(done), pleaseWaitText, false, nullptr});
}

void SelectionPage::queueWork(BackgroundWork work) {
    waiting_.push_back(std::move(work));
    // Work that arrives while another runs waits. The running work's done part starts the next.
    if (!busy_) startNextWork();
}

void SelectionPage::startNextWork() {
    if (waiting_.empty()) return;
    BackgroundWork next = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    // An empty text means the work runs without the marquee and with the frame still enabled.
    const bool behindPleaseWait = !next.pleaseWaitText.isEmpty();
    if (behindPleaseWait) {
        pleaseWait_->setText(next.pleaseWaitText);
        pleaseWait_->centreOnScreen();
        pleaseWait_->show();
        frame().setEnabled(false);
        // Recorded so that the destructor can enable the frame again if the page goes first.
        disabledFrame_ = true;
    }
    // Only the work, the done part and the flag travel to the worker. The page's own state is
    // touched only in the queued part, on the page's thread.
    worker_ = std::thread([this, work = std::move(next.work), done = std::move(next.done), behindPleaseWait] {
        work();
        QMetaObject::invokeMethod(
            this,
            [this, done, behindPleaseWait] {
                // The worker has returned from work() and is finishing. Joining it here is
                // required, because assigning to worker_ while it is still joinable would
                // terminate the program.
                worker_.join();
                busy_ = false;
                if (behindPleaseWait) {
                    pleaseWait_->hide();
                    frame().setEnabled(true);
                    disabledFrame_ = false;
                }
                // done runs before startNextWork, so a refresh's lists are filled before any
                // queued work starts.
                done();
                emit backgroundWorkDone();
                startNextWork();
            },
            Qt::QueuedConnection);
    });
}

void SelectionPage::gatherDisks(bool behindPleaseWait, bool keepTicks) {
    // One more gathering after the running work is enough however many changes arrive meanwhile.
    for (BackgroundWork& waiting : waiting_) {
        if (!waiting.gathersDisks) continue;
        // A fresh choice asked for since wins over keeping ticks.
        if (!keepTicks) *waiting.keepsTicks = false;
        return;
    }
    // Shared between the worker part that fills it and the done part that reads it. With no facts
    // source, it stays default-made.
    auto snapshot = std::make_shared<disks::DiskFactsSnapshot>();
    auto keeps = std::make_shared<bool>(keepTicks);
    disks::DiskFactsSource* source = frame().context().diskFacts;
    queueWork({[snapshot, source] {
                   if (source != nullptr) *snapshot = disks::DiskFactsSnapshot::gather(*source);
               },
               [this, snapshot, keeps] {
                   // Read on the page's thread just before the rebuild, so it includes ticks made
                   // while the gathering ran.
                   const auto ticked = *keeps ? tickedDisks() : decltype(tickedDisks()){};
                   disks::RefreshDiskList(diskList(), *snapshot);
                   fillLists();
                   // Ticks are set again only after the rows are refilled, and before subclasses
                   // and listeners hear that the lists changed.
                   tickAgain(ticked);
                   listsRefilled();
                   emit listsFilled();
               },
               behindPleaseWait ? text("IDS_PLEASEWAIT") : QString(), true, keeps});
}

// A device change keeps the person's ticks.
void SelectionPage::onDeviceChange() { gatherDisks(false, true); }

std::vector<std::optional<disks::DiskFact>> SelectionPage::tickedDisks() {
    std::vector<std::optional<disks::DiskFact>> ticked;
    for (shell::CXListCtrl* list : findChildren<shell::CXListCtrl*>(Qt::FindDirectChildrenOnly)) {
        const disks::DiskRecord* record = diskList().find(tickedLabel(list));
        // One entry per list, in findChildren order. It is nullopt when nothing is ticked or the
        // ticked label is no longer in diskList.
        ticked.push_back(record != nullptr ? std::optional(record->fact) : std::nullopt);
    }
    return ticked;
}

void SelectionPage::tickAgain(const std::vector<std::optional<disks::DiskFact>>& ticked) {
    // In the lists' order: a destination list is made from the source ticked before it.
    const QList<shell::CXListCtrl*> lists = findChildren<shell::CXListCtrl*>(Qt::FindDirectChildrenOnly);
    // Bounded by both counts, so lists that were added or removed meanwhile are not indexed past
    // ticked.
    for (qsizetype i = 0; i < lists.size() && i < static_cast<qsizetype>(ticked.size()); ++i) {
        if (!ticked[i]) continue;
        for (int row = 0; row < lists[i]->rowCount(); ++row) {
            const disks::DiskRecord* record = diskList().find(lists[i]->rowText(row, 0).toStdString());
            // Matched by the disk's fact, not by its label, so a disk whose label changed is still
            // found. Only the first matching row is ticked.
            if (record != nullptr && record->fact == *ticked[i]) {
                lists[i]->tickRow(row);
                break;
            }
        }
    }
}

shell::CXListCtrl* SelectionPage::addDiskList(quint32 id, const QRect& rect, const char* nameKey) {
    auto* list = new shell::CXListCtrl(id, this);
    list->setAccessibleName(text(nameKey));
    list->setGeometry(rect);
    list->setFont(pageFont_);
    list->setCheckBoxes(true);
    // The columns fill the list's width exactly; a border would add a scroll bar for two pixels.
    list->setFrameShape(QFrame::NoFrame);
    // 100 + 300 + 150 + 164 + 180 = 894, the width of selection::kUpperList and kLowerList (60 to
    // 954).
    list->addColumn(text("IDS_DRIVE"), 100);
    list->addColumn(text("IDS_MODEL"), 300);
    list->addColumn(text("IDS_SIZE"), 150);
    list->addColumn(text("IDS_SERIALNO"), 164);
    list->addColumn(text("IDS_TOTALSECTORS"), 180);
    // With more disks than rows the vertical scroll bar takes its room from the model column, so
    // every column stays in view without a horizontal one.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    return list;
}

void SelectionPage::fillRows(shell::CXListCtrl* list, const std::vector<const disks::DiskRecord*>& records) {
    list->clearRows();
    for (const disks::DiskRecord* record : records) list->addRow(diskRowTexts(*record));
}

std::string SelectionPage::tickedLabel(const shell::CXListCtrl* list) {
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->isChecked(row)) return list->rowText(row, 0).toStdString();
    return {};
}

bool SelectionPage::anyTicked(const shell::CXListCtrl* list) { return !tickedLabel(list).empty(); }

void SelectionPage::untickAllBut(shell::CXListCtrl* list, int row) {
    // Leaves only `row` ticked. A row number outside the list unticks every row.
    for (int other = 0; other < list->rowCount(); ++other)
        if (other != row) list->setChecked(other, false);
}

QLabel* SelectionPage::addTitle(quint32 id, const QRect& rect, const char* key, const QColor& background) {
    auto* title = new QLabel(text(key), this);
    title->setObjectName(QString::number(id));
    title->setGeometry(rect);
    title->setFont(titleFont_);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setAutoFillBackground(true);
    QPalette palette = title->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::black);
    title->setPalette(palette);
    return title;
}

shell::CXCmdBtn* SelectionPage::addProceedButton(quint32 id, const char* captionKey) {
    shell::CXCmdBtn* button = addButton(id, selection::kProceed, 63545, 63544, 63546, 63547);
    button->setFont(pageFont_);
    button->setCaption(text(captionKey));
    button->setNotifyParent(true);
    button->EnableButton(false);
    layOutButtonRow({id}, selection::kProceed.right() + 1);
    return button;
}

shell::CXCmdBtn* SelectionPage::addBrowseButton(quint32 id, const QRect& rect) {
    shell::CXCmdBtn* button = addButton(id, rect, 63553, 63552, 63554, 63551);
    button->setFont(pageFont_);
    button->setCaption(text("IDS_BROWSE"));
    button->setNotifyParent(true);
    // Resized to its caption, so a longer translation widens it to the right; its left edge stays
    // at rect's.
    button->resize(button->captionFitWidth(), button->height());
    return button;
}

QLabel* SelectionPage::addTextLabel(quint32 id, const QRect& rect) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(id));
    label->setGeometry(rect);
    label->setFont(pageFont_);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLineEdit* SelectionPage::addPathBox(quint32 id, const QRect& rect, const char* nameKey) {
    auto* box = new QLineEdit(this);
    box->setAccessibleName(text(nameKey));
    box->setObjectName(QString::number(id));
    box->setGeometry(rect);
    box->setFont(pageFont_);
    // The person cannot type into it; only the page's code sets its text.
    box->setReadOnly(true);
    return box;
}

std::vector<const disks::DiskRecord*> SelectionPage::allDisks() {
    std::vector<const disks::DiskRecord*> all;
    for (const disks::DiskRecord& record : diskList().disks()) all.push_back(&record);
    return all;
}

void SelectionPage::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    for (int i = 0; i < 3; ++i)
        if (shell::CXCmdBtn* link = button(kFirstLinkButton + i)) link->setGeometry(selection::linkButtonRect(i, size()));
}

void SelectionPage::paintEvent(QPaintEvent* event) {
    Page::paintEvent(event);
    QPainter painter(this);
    // White over the whole page first, then the bands, the title and the subclass's content.
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(selection::kTitleBand, kBandGrey);
    painter.fillRect(selection::kBottomBand, kBandGrey);
    painter.setFont(pageFont_);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(pageFont_);
    // From x 62 and 4 pixels narrower than the band (894 - 4 = 890), one line of the page font
    // high.
    painter.drawText(QRect(selection::kPageTitle, QSize(selection::kTitleBand.width() - 4, metrics.height())),
                     Qt::AlignLeft | Qt::AlignTop, text(titleKey_));
    paintContent(painter);
    // The frame is drawn last so it lies over anything paintContent drew at its edges.
    painter.setPen(QPen(kFrameGrey, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection::frameRect(size()));
}

}  // namespace vesk::pages
