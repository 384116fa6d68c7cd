#include "pages/CProgressBar.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <cerrno>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>

#include "config/TextLookup.h"
#include "pages/PageFonts.h"
#include "pages/PageLayout.h"
#include "pages/ProcessTexts.h"
#include "engine/RunLog.h"
#include "platform/LocalTime.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"
#include "disks/DiskList.h"
#include "shell/CMainfrm.h"
#include "shell/HomeLayout.h"
#include "shell/Navigation.h"
#include "shell/controls/CXCmdBtn.h"

namespace vesk::pages {
namespace {

constexpr quint32 kProcessInfoLabel = 111223;
constexpr quint32 kSourceDetailLabel = 111211;
constexpr quint32 kDestinationDetailLabel = 111212;
constexpr quint32 kLogListId = 111249;
constexpr quint32 kPercentLabel = 111221;
constexpr quint32 kElapsedLabel = 111268;
constexpr quint32 kRateLabel = 111270;
constexpr int kRateSampleMs = 500;
constexpr quint32 kFirstLinkButton = 11350;
constexpr QColor kGrey(0xDD, 0xDD, 0xDD);
constexpr QColor kInfoBlue(0x8D, 0xD6, 0xF7);
constexpr QColor kLogFrameGrey(0xC8, 0xC8, 0xC8);

}  // namespace

CProgressBar::CProgressBar(shell::CMainfrm& frame)
    : Page(frame),
      job_(frame.context().job),
      pageFont_(pageFont(confirmation::fontPointSize(screenDpi()))),
      relay_(*this) {
    helpMenuFont_ = pageFont_;
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    addHeaderButtons(22260);

    auto operationButton = [this](quint32 id, const QRect& rect, const char* captionKey) {
        shell::CXCmdBtn* button = addButton(id, rect, 63545, 63544, 63546, 63547);
        button->setFont(pageFont_);
        button->setCaption(text(captionKey));
        button->setNotifyParent(true);
        return button;
    };
    operationButton(kPauseButton, process::kPause, "IDS_PAUSE");
    operationButton(kCancelButton, process::kCancel, "IDS_CANCEL");
    operationButton(kFinishButton, process::kFinish, "IDS_FINISH")->hide();
    operationButton(kSaveLogButton, process::kSaveLog, "IDS_SAVE_LOG")->hide();
    operationButton(kSaveMapButton, process::kSaveMap, "IDS_SAVE_MAP")->hide();
    shell::CXCmdBtn* back = addButton(kBackButton, selection::kBack, 63542, 63541, 63543, 1119);
    back->setNotifyParent(true);
    back->setAccessibleName(text("IDS_BACK"));
    back->EnableButton(false);
    layOutButtons();

    addLabel(kProcessInfoLabel, process::kProcessInfo, text("IDS_PROCESS_INFO"), kInfoBlue);
    // The details begin where they always have, or after a longer caption.
    const QFontMetrics metrics(pageFont_);
    auto afterCaption = [&](QRect rect, const char* key) {
        rect.setLeft(std::max(rect.left(), 121 + metrics.horizontalAdvance(text(key) + " :") + 6));
        return rect;
    };
    addLabel(kSourceDetailLabel, afterCaption(process::kSourceDetail, "IDS_SOURCE"),
             QString::fromStdString(job_.sourceDetail) + "...", kGrey);
    addLabel(kDestinationDetailLabel, afterCaption(process::kDestinationDetail, "IDS_DEST"),
             QString::fromStdString(job_.destinationDetail),
             kGrey);

    logList_ = new QTreeWidget(this);
    logList_->setObjectName(QString::number(kLogListId));
    logList_->setGeometry(process::kLogList);
    logList_->setFont(pageFont_);
    logList_->setRootIsDecorated(false);
    logList_->setUniformRowHeights(true);
    // The page paints the log's frame; the columns fill the list exactly.
    logList_->setFrameShape(QFrame::NoFrame);
    logList_->setSelectionMode(QAbstractItemView::NoSelection);
    logList_->setFocusPolicy(Qt::NoFocus);
    logList_->setColumnCount(3);
    logList_->setAccessibleName(text("IDS_PROCESS_INFO"));
    showLogHeaders();
    logList_->header()->resizeSection(0, 300);
    logList_->header()->resizeSection(1, 300);
    logList_->header()->resizeSection(2, 179);
    logList_->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    logList_->headerItem()->setTextAlignment(2, Qt::AlignCenter);

    percentLabel_ = addLabel(kPercentLabel, process::kPercentage, QString(), Qt::white);
    elapsedLabel_ = addLabel(kElapsedLabel, process::kElapsed, QStringLiteral("00:00:00"), Qt::white);

    rateLabel_ = addLabel(kRateLabel, process::kRate, QString(), Qt::white);

    progressBar_ = new QProgressBar(this);
    progressBar_->setGeometry(process::kProgressBar);
    progressBar_->setRange(0, 1000);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setAccessibleName(text("IDS_TOTALPROCESSED"));

    const quint32 social[] = {11275, 1276, 11277};
    for (int i = 0; i < 3; ++i)
        addButton(kFirstLinkButton + i, selection::linkButtonRect(i, size()), social[i], social[i], social[i], social[i])
            ->hide();

    elapsedTimer_.setInterval(1000);
    connect(&elapsedTimer_, &QTimer::timeout, this, [this] { tick(); });

    chooseSavePath = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this->window(), QString(), suggested);
    };
    askToCancel = [this](const QString& question, const QString& caption) {
        return QMessageBox::question(this, caption, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    rateTimer_.setInterval(kRateSampleMs);
    connect(&rateTimer_, &QTimer::timeout, this, [this] { sampleRate(); });

    engine::EngineEnvironment environment;
    environment.settingsFilePath = frame.context().language.settingsFilePath;
    engine_ = std::make_unique<engine::TransferEngine>(job_, relay_, checkpoint_, std::move(environment));
    engine_->start();
    startedAt_ = std::time(nullptr);
    activeClock_.start();
    clockRunning_ = true;
    rateTimer_.start();
    worker_ = std::thread([this] {
        engine_->run();
        workerDone_ = true;
    });
}

bool CProgressBar::compressedRestore() const {
    return job_.shape.movesByImageFile();
}

std::uint64_t CProgressBar::bytesToMove() const {
    // A compressed restore is measured in bytes of the image file read.
    return job_.shape.bytesToMove();
}

double CProgressBar::activeSeconds() const {
    const qint64 running = clockRunning_ ? activeClock_.elapsed() : 0;
    return static_cast<double>(activeMsBefore_ + running) / 1000.0;
}

void CProgressBar::holdClock(bool hold) {
    if (hold && clockRunning_) {
        activeMsBefore_ += activeClock_.elapsed();
        clockRunning_ = false;
        clockHeldAt_ = std::time(nullptr);
    } else if (!hold && !clockRunning_ && state_ == State::Running) {
        activeClock_.restart();
        clockRunning_ = true;
    }
}

void CProgressBar::sampleRate() {
    if (!clockRunning_) return;
    const std::uint64_t position = engine_->position();
    const std::uint64_t done = compressedRestore() ? position : (position + 1) * job_.shape.bytesPerSector;
    const std::uint64_t total = bytesToMove();
    estimator_.addSample(activeSeconds(), std::min(done, total));
    RunRate rate;
    rate.bytesPerSecond = estimator_.bytesPerSecond();
    if (compressedRestore())
        rate.percentOfImageRead = total == 0 ? 0 : static_cast<int>(std::min(done, total) * 100 / total);
    else
        rate.secondsLeft = estimator_.secondsLeft(total);
    showRate(rate);
}

void CProgressBar::showRate(const RunRate& rate) {
    shownRate_ = rate;
    rateLabel_->setText(runRateText(rate, frame().context().language.texts()));
}

CProgressBar::~CProgressBar() {
    if (worker_.joinable()) {
        // Only when the program ends during a run: stop it, answering its messages meanwhile.
        checkpoint_.requestStop();
        checkpoint_.resume();
        while (!workerDone_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (worker_.joinable()) worker_.join();
    }
}

QLabel* CProgressBar::addLabel(quint32 id, const QRect& rect, const QString& labelText, const QColor& background) {
    auto* label = new QLabel(labelText, this);
    label->setObjectName(QString::number(id));
    label->setGeometry(rect);
    label->setFont(pageFont_);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

void CProgressBar::handleCommand(quint32 command) {
    switch (command) {
        case kPauseCommand:
            pauseOrResume();
            return;
        case kCancelCommand:
            cancel();
            return;
        case kFinishCommand:
            leaveFor(shell::kShowHomePage);
            return;
        case kBackCommand:
            leaveFor(static_cast<quint32>(job_.operationKind));
            return;
        case kSaveLogCommand:
            saveLog();
            return;
        case kSaveMapCommand:
            saveMap();
            return;
        default:
            handleHeaderCommand(command);
            return;
    }
}

void CProgressBar::languageChanged() {
    const config::Texts texts = frame().context().language.texts();
    for (int i = 0; i < logList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = logList_->topLevelItem(i);
        engine::LogRow row;
        row.key = item->data(0, Qt::UserRole).toString().toStdString();
        const std::string section = item->data(0, Qt::UserRole + 1).toString().toStdString();
        row.section = section;
        const QStringList values = item->data(0, Qt::UserRole + 3).toStringList();
        for (qsizetype v = 0; v + 1 < values.size(); v += 2)
            row.values.emplace_back(values[v].toStdString(), values[v + 1].toStdString());
        item->setText(0, QString::fromStdString(engine::rowText(row, texts)));
    }
    relayoutHeaderButtons();
    button(kPauseButton)->setCaption(text(state_ == State::Paused ? "IDS_RESUME" : "IDS_PAUSE"));
    button(kCancelButton)->setCaption(text("IDS_CANCEL"));
    button(kFinishButton)->setCaption(text("IDS_FINISH"));
    button(kSaveLogButton)->setCaption(text("IDS_SAVE_LOG"));
    button(kSaveMapButton)->setCaption(text("IDS_SAVE_MAP"));
    layOutButtons();
    findChild<QLabel*>(QString::number(kProcessInfoLabel))->setText(text("IDS_PROCESS_INFO"));
    showLogHeaders();
    if (state_ == State::Cancelled) percentLabel_->setText(text("IDS_ABORT"));
    showRate(shownRate_);
    update();
}

void CProgressBar::showLogHeaders() {
    logList_->setHeaderLabels({text("IDS_LOG_PROCESS"), text("IDS_LOG_SECTOR"), text("IDS_LOG_TIME")});
}

std::string CProgressBar::diskText(const std::string& label, const std::string& fallback) const {
    const disks::DiskRecord* disk = frame().context().diskList.find(label);
    if (disk == nullptr) return fallback;
    return disk->deviceName + " (" + disk->drive + ": " + disk->model + ", serial number " + disk->serialNo + "), " +
           disk->sizeBytes + " bytes";
}

QString CProgressBar::logText() const {
    engine::RunLogHeading heading;
    const bool image = job_.operationKind == engine::OperationKind::Image;
    const bool restore = job_.operationKind == engine::OperationKind::Restore;
    heading.operation = image ? (job_.shape.compressedImage() ? "compressed image" : "image")
                        : restore ? "restore"
                                  : "clone";
    heading.source = restore ? job_.sourceDetail + ", " + job_.sourceSizeText
                             : diskText(job_.sourceTitle, job_.sourceDetail);
    heading.destination = image ? job_.imagePath : diskText(job_.destinationTitle, job_.destinationDetail);
    heading.retries = job_.retryCount.load();
    heading.skipRange = job_.skipRange.load();
    heading.startedAt = startedAt_;
    std::string text = engine::runLogHeading(heading);
    for (int i = 0; i < logList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = logList_->topLevelItem(i);
        text += engine::runLogRow(item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString(),
                                  item->data(0, Qt::UserRole + 2).toInt());
    }
    text += engine::runLogEnding(outcomeText_, endedAt_);
    return QString::fromStdString(text);
}

void CProgressBar::saveText(const QString& suggested, const std::string& contents) {
    const QString path = chooseSavePath(suggested);
    if (path.isEmpty()) return;
    if (!platform::writeTextFile(path.toStdString(), contents))
        frame().showMessage(text("IDS_SAVE_FAIL") + "\n" + path + "\n" +
                                QString::fromStdString(platform::describeError(errno)),
                            {});
}

void CProgressBar::saveLog() {
    if (state_ == State::Running || state_ == State::Paused) return;
    saveText(QStringLiteral("vesk-plenmar.log"), logText().toStdString());
}

void CProgressBar::saveMap() {
    if (state_ == State::Running || state_ == State::Paused) return;
    const std::string source = job_.operationKind == engine::OperationKind::Restore
                                   ? job_.sourceDetail
                                   : diskText(job_.sourceTitle, job_.sourceDetail);
    saveText(QStringLiteral("vesk-plenmar.map"),
             engine_->mapText(source, endedAt_));
}

void CProgressBar::layOutButtons() {
    layOutButtonRow({kCancelButton, kPauseButton}, process::kCancel.right() + 1);
    layOutButtonRow({kFinishButton, kSaveLogButton, kSaveMapButton}, process::kFinish.right() + 1);
}

void CProgressBar::leaveFor(quint32 command) {
    if (state_ == State::Running || state_ == State::Paused) return;
    frame().handleCommand(command);  // this page is gone afterwards
}

void CProgressBar::addRow(const char* key) {
    engine::LogRow row;
    row.index = logList_->topLevelItemCount();
    row.key = key;
    row.section = config::kProductSection;
    row.sectorText = std::to_string(engine_->position());
    row.timeText = platform::formatTimeOfDay(std::time(nullptr));
    appendRows({row});
}

void CProgressBar::appendRows(const std::vector<engine::LogRow>& rows) {
    const config::Texts texts = frame().context().language.texts();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const engine::LogRow& row : rows) {
        auto* item = new QTreeWidgetItem({QString::fromStdString(engine::rowText(row, texts)),
                                          QString::fromStdString(row.sectorText), QString::fromStdString(row.timeText)});
        // The key stays with the row, so a language switch can show it anew.
        item->setData(0, Qt::UserRole, QString::fromStdString(row.key));
        item->setData(0, Qt::UserRole + 1, QString::fromLatin1(row.section.data(), static_cast<qsizetype>(row.section.size())));
        item->setData(0, Qt::UserRole + 2, row.systemError);
        if (!row.values.empty()) {
            QStringList values;
            for (const auto& [name, value] : row.values) values << QString::fromStdString(name) << QString::fromStdString(value);
            item->setData(0, Qt::UserRole + 3, values);
            item->setToolTip(0, item->text(0));
        }
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
        items.append(item);
    }
    logList_->addTopLevelItems(items);
    ++rowBatches_;
    logList_->scrollToBottom();
}

void CProgressBar::showProgress(std::uint32_t permille) { progressBar_->setValue(static_cast<int>(permille)); }

void CProgressBar::showPercentText(const std::string& percent) {
    percentLabel_->setText(QString::fromStdString(percent));
}

void CProgressBar::runElapsedTimer(bool running) {
    timerWanted_ = running;
    if (running && state_ != State::Paused)
        elapsedTimer_.start();
    else
        elapsedTimer_.stop();
}

void CProgressBar::tick() {
    ++elapsedSeconds_;
    elapsedLabel_->setText(elapsedText(elapsedSeconds_));
}

void CProgressBar::showRunMessage(const engine::MessageText& message) {
    // The run waits while the message is open: that time is the reader's, not the run's.
    holdClock(true);
    frame().showMessage(QString::fromStdString(engine::shownText(message, frame().context().language.texts())), {});
    // The run's end message comes after the engine stopped the timer: the run ended when it opened.
    if (timerWanted_) holdClock(false);
}

void CProgressBar::pauseOrResume() {
    shell::CXCmdBtn* pause = button(kPauseButton);
    if (state_ == State::Running) {
        checkpoint_.pause();
        holdClock(true);
        state_ = State::Paused;
        button(kCancelButton)->EnableButton(false);
        elapsedTimer_.stop();
        addRow("IDS_PAUSE");
        pause->setCaption(text("IDS_RESUME"));
        layOutButtons();
    } else if (state_ == State::Paused) {
        state_ = State::Running;
        holdClock(false);
        if (timerWanted_) elapsedTimer_.start();
        addRow("IDS_RESUME");
        pause->setCaption(text("IDS_PAUSE"));
        layOutButtons();
        button(kCancelButton)->EnableButton(true);
        checkpoint_.resume();
    }
}

void CProgressBar::cancel() {
    if (state_ != State::Running) return;
    // The run waits at its next checkpoint while the question is open.
    checkpoint_.pause();
    const bool yes = askToCancel(text("IDS_CANCEL_PROCESS"), text("IDS_CONFIRM"));
    if (state_ != State::Running) return;  // the run ended while the question was open
    if (yes) {
        cancelConfirmed_ = true;
        checkpoint_.requestStop();
        button(kPauseButton)->EnableButton(false);
        button(kCancelButton)->EnableButton(false);
    }
    checkpoint_.resume();
}

void CProgressBar::runFinished(const engine::RunSummary& summary) {
    if (worker_.joinable()) worker_.join();
    elapsedTimer_.stop();
    timerWanted_ = false;
    rateTimer_.stop();
    holdClock(true);
    const double seconds = activeSeconds();
    if (summary.outcome == engine::RunOutcome::Stopped && cancelConfirmed_) {
        state_ = State::Cancelled;
        addRow("IDS_ABORT");
        percentLabel_->setText(text("IDS_ABORT"));
        elapsedLabel_->setText(QStringLiteral("00:00:00"));
        progressBar_->setValue(0);
    } else {
        state_ = summary.outcome == engine::RunOutcome::Completed ? State::Completed : State::Stopped;
    }
    // A finished run shows its average speed; one that stopped, none.
    RunRate average;
    if (state_ == State::Completed && seconds > 0)
        average.bytesPerSecond = static_cast<double>(bytesToMove()) / seconds;
    showRate(average);
    for (quint32 id : {kPauseButton, kCancelButton}) {
        button(id)->EnableButton(false);
        button(id)->hide();
    }
    button(kFinishButton)->show();
    button(kSaveLogButton)->show();
    button(kSaveMapButton)->show();
    layOutButtons();
    // The run ended when its clock last stopped: its end message may have been open a while since.
    endedAt_ = clockHeldAt_ != 0 ? clockHeldAt_ : std::time(nullptr);
    switch (state_) {
        case State::Cancelled:
            outcomeText_ = "Cancelled.";
            break;
        default:
            outcomeText_ = engine::runOutcomeText(summary.outcome, summary);
            break;
    }
    button(kFinishButton)->setFocus();
    button(kBackButton)->EnableButton(true);
    emit runEnded();
}

void CProgressBar::paintEvent(QPaintEvent* event) {
    Page::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(selection::kTitleBand, kGrey);
    painter.fillRect(process::kInfoPanel, Qt::white);
    painter.fillRect(process::kLowerBand, kGrey);
    painter.setPen(QPen(kLogFrameGrey, 0));
    painter.drawRect(process::kLogFrame.adjusted(0, 0, -1, -1));

    painter.setFont(pageFont_);
    painter.setPen(Qt::black);
    const int lineHeight = QFontMetrics(pageFont_).height();
    auto draw = [&](int x, int y, const QString& shown) {
        painter.drawText(QRect(x, y, 900, lineHeight), Qt::AlignLeft | Qt::AlignTop, shown);
    };
    const bool image = job_.operationKind == engine::OperationKind::Image;
    const char* title = job_.operationKind == engine::OperationKind::Clone ? "IDS_CLONING"
                        : image                                          ? "IDS_IMAGING"
                                                                         : "IDS_RESTORING";
    draw(62, 82, text(title));
    draw(121, 397, text("IDS_SOURCE") + " :");
    draw(121, 420, text("IDS_DEST") + " :");
    // Each size's caption ends just before its figure, however long the translation.
    const int destinationSizeAt = image ? 870 : 790;
    auto caption = [&](int figureAt, int y, const QString& shown) {
        painter.drawText(QRect(600, y, figureAt - 4 - 600, lineHeight), Qt::AlignRight | Qt::AlignTop, shown);
    };
    caption(790, 397, text("IDS_SIZE:"));
    caption(destinationSizeAt, 420, text(image ? "IDS_AVAIL_SPACE:" : "IDS_SIZE:"));
    draw(790, 397, QString::fromStdString(job_.sourceSizeText));
    draw(destinationSizeAt, 420, QString::fromStdString(job_.destinationSizeText));
    draw(121, 311, text("IDS_TOTALPROCESSED"));
    painter.drawText(process::kElapsedCaption, Qt::AlignRight | Qt::AlignTop, text("IDS_ELAPSEDTIME"));
}

}  // namespace vesk::pages
