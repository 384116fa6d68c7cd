#include "pages/CProgressBar.h"

#include <QFileDialog>
#include <cerrno>
#include <QMessageBox>
#include <QPainter>

#include "config/TextLookup.h"
#include "disks/DamagedFiles.h"
#include "pages/DamagedFilesDialog.h"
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
constexpr quint32 kPercentLabel = 111221;
constexpr quint32 kElapsedLabel = 111268;
constexpr quint32 kRateLabel = 111270;
// How often the page reads where the run stands.
constexpr int kProgressReadMs = 250;
constexpr quint32 kFirstLinkButton = 11350;
constexpr QColor kGrey(0xDD, 0xDD, 0xDD);
constexpr QColor kInfoBlue(0x8D, 0xD6, 0xF7);
constexpr QColor kLogFrameGrey(0xC8, 0xC8, 0xC8);

constexpr quint32 commandOf(quint32 button) { return button & 0xFFFF; }


QLabel* addLabel(QWidget* page, quint32 id, const QRect& rect, const QString& labelText, const QFont& font,
                 const QColor& background) {
    auto* label = new QLabel(labelText, page);
    label->setObjectName(QString::number(id));
    label->setGeometry(rect);
    label->setFont(font);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

// The disk of the list's `label`; a disk not in the list by `fallback` alone.
engine::DiskDescription describedDisk(const disks::DiskList& list, const std::string& label, const std::string& fallback) {
    const disks::DiskRecord* disk = list.find(label);
    if (disk != nullptr) return disks::diskDescription(*disk);
    engine::DiskDescription unlisted;
    unlisted.path = fallback;
    return unlisted;
}

}  // namespace

CProgressBar::CProgressBar(shell::CMainfrm& frame)
    : Page(frame),
      job_(frame.context().job),
      pageFont_(pageFont(confirmation::fontPointSize(screenDpi()))) {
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
    operationButton(kDamagedFilesButton, process::kSaveMap, "IDS_DAMAGED_FILES")->hide();
    shell::CXCmdBtn* retry = operationButton(kRetryUnreadableButton, process::kSaveMap, "IDS_RETRY_UNREADABLE");
    retry->setAccessibleName(text("IDS_RETRY_UNREADABLE"));
    retry->hide();
    shell::CXCmdBtn* back = addButton(kBackButton, selection::kBack, 63542, 63541, 63543, 1119);
    back->setNotifyParent(true);
    back->setAccessibleName(text("IDS_BACK"));
    back->EnableButton(false);
    layOutButtons();

    addLabel(this, kProcessInfoLabel, process::kProcessInfo, text("IDS_PROCESS_INFO"), pageFont_, kInfoBlue);
    // The details begin where they always have, or after a longer caption.
    const QFontMetrics metrics(pageFont_);
    auto afterCaption = [&](QRect rect, const char* key) {
        rect.setLeft(std::max(rect.left(), 121 + metrics.horizontalAdvance(text(key) + " :") + 6));
        return rect;
    };
    addLabel(this, kSourceDetailLabel, afterCaption(process::kSourceDetail, "IDS_SOURCE"),
             QString::fromStdString(job_.sourceDetail) + "...", pageFont_, kGrey);
    addLabel(this, kDestinationDetailLabel, afterCaption(process::kDestinationDetail, "IDS_DEST"),
             QString::fromStdString(job_.destinationDetail), pageFont_, kGrey);

    logList_ = new ProcessLogList(pageFont_, this);
    logList_->showIn(frame.context().language.texts());

    percentLabel_ = addLabel(this, kPercentLabel, process::kPercentage, QString(), pageFont_, Qt::white);
    elapsedLabel_ = addLabel(this, kElapsedLabel, process::kElapsed, QStringLiteral("00:00:00"), pageFont_, Qt::white);

    rateLabel_ = addLabel(this, kRateLabel, process::kRate, QString(), pageFont_, Qt::white);

    progressBar_ = new QProgressBar(this);
    progressBar_->setGeometry(process::kProgressBar);
    progressBar_->setRange(0, 1000);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setAccessibleName(text("IDS_TOTALPROCESSED"));
    readout_ = std::make_unique<ProgressReadout>(progressBar_, percentLabel_, rateLabel_);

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

    progressTimer_.setInterval(kProgressReadMs);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { readProgress(); });

    describeDisks();
    startRun();
}

void CProgressBar::startRun() {
    engine::EngineEnvironment environment;
    environment.settingsFilePath = frame().context().language.settingsFilePath;
    startedAt_ = std::time(nullptr);
    progressTimer_.start();
    engine::TransferObserver& windowSide = *this;
    run_ = std::make_unique<ProcessRun>(job_, windowSide, std::move(environment));
}

void CProgressBar::retryUnreadable() {
    if (state_ != State::Completed || !engine::retriesUnreadable(job_)) return;
    std::shared_ptr<const engine::SectorStates> unread = run_->unreadableToRetry();
    if (!unread) return;
    if (std::optional<engine::OpenFailure> failure = reopenForRetry(job_)) {
        // The earlier run stays as it ended: its log and map can still be saved.
        const QString reason = failure->refusal ? QString::fromStdString(engine::shownText(
                                                      {failure->refusal->key, config::kProductSection,
                                                       failure->refusal->literal, failure->refusal->values},
                                                      frame().context().language.texts()))
                               : !failure->changed.empty() ? QString::fromStdString(failure->changed)
                                                           : QString::fromStdString(platform::describeError(failure->error));
        frame().showMessage(text("IDS_OPEN_FAIL") + "\n" + QString::fromStdString(failure->path) + "\n\n" + reason, {});
        return;
    }
    retryAim_ = engine::aimAtUnreadable(job_, std::move(unread));
    run_.reset();  // its worker has ended
    state_ = State::Running;
    cancelConfirmed_ = false;
    for (quint32 id : {kFinishButton, kSaveLogButton, kSaveMapButton, kDamagedFilesButton, kRetryUnreadableButton})
        button(id)->hide();
    for (quint32 id : {kPauseButton, kCancelButton}) {
        button(id)->show();
        button(id)->EnableButton(true);
    }
    button(kPauseButton)->setCaption(text("IDS_PAUSE"));
    button(kBackButton)->EnableButton(false);
    layOutButtons();
    elapsedSeconds_ = 0;
    elapsedLabel_->setText(QStringLiteral("00:00:00"));
    progressBar_->setValue(0);
    percentLabel_->clear();
    clock_ = RunClock();
    readout_ = std::make_unique<ProgressReadout>(progressBar_, percentLabel_, rateLabel_);
    outcomeText_.clear();
    button(kPauseButton)->setFocus();
    startRun();
}

void CProgressBar::holdClock(bool hold) {
    if (hold)
        clock_.hold();
    else if (state_ == State::Running)
        clock_.resume();
}

void CProgressBar::readProgress() {
    if (!run_) return;  // the page is closing
    const std::optional<double> runSeconds = clock_.running() ? std::optional(clock_.seconds()) : std::nullopt;
    readout_->show(run_->progress(), runSeconds, job_.shape.compressedRestore(), frame().context().language.texts());
}

CProgressBar::~CProgressBar() {
    // While the page is whole: the run still shows its events as it stops.
    run_.reset();
    if (retryAim_) engine::endRetry(job_, *retryAim_);
}

void CProgressBar::handleCommand(quint32 command) {
    switch (command) {
        case commandOf(kPauseButton):
            pauseOrResume();
            return;
        case commandOf(kCancelButton):
            cancel();
            return;
        case commandOf(kFinishButton):
            leaveFor(shell::kShowHomePage);
            return;
        case commandOf(kBackButton):
            leaveFor(static_cast<quint32>(job_.operationKind));
            return;
        case commandOf(kSaveLogButton):
            saveLog();
            return;
        case commandOf(kSaveMapButton):
            saveMap();
            return;
        case commandOf(kDamagedFilesButton):
            showDamagedFiles();
            return;
        case commandOf(kRetryUnreadableButton):
            retryUnreadable();
            return;
        default:
            handleHeaderCommand(command);
            return;
    }
}

void CProgressBar::languageChanged() {
    logList_->showIn(frame().context().language.texts());
    relayoutHeaderButtons();
    button(kPauseButton)->setCaption(text(state_ == State::Paused ? "IDS_RESUME" : "IDS_PAUSE"));
    button(kCancelButton)->setCaption(text("IDS_CANCEL"));
    button(kFinishButton)->setCaption(text("IDS_FINISH"));
    button(kSaveLogButton)->setCaption(text("IDS_SAVE_LOG"));
    button(kSaveMapButton)->setCaption(text("IDS_SAVE_MAP"));
    button(kDamagedFilesButton)->setCaption(text("IDS_DAMAGED_FILES"));
    button(kRetryUnreadableButton)->setCaption(text("IDS_RETRY_UNREADABLE"));
    button(kRetryUnreadableButton)->setAccessibleName(text("IDS_RETRY_UNREADABLE"));
    layOutButtons();
    findChild<QLabel*>(QString::number(kProcessInfoLabel))->setText(text("IDS_PROCESS_INFO"));
    if (state_ == State::Cancelled) percentLabel_->setText(text("IDS_ABORT"));
    readout_->showIn(frame().context().language.texts());
    update();
}

void CProgressBar::describeDisks() {
    if (job_.operationKind == engine::OperationKind::Restore) {
        sourceDescription_.path = engine::mapSourceName(job_);
        sourceDescription_.sizeText = job_.sourceSizeText;
        sourceDescription_.sizeBytes = job_.shape.imageFileBytes;
    } else {
        sourceDescription_ = describedDisk(frame().context().diskList, job_.sourceTitle, engine::mapSourceName(job_));
    }
    if (job_.operationKind != engine::OperationKind::Image)
        destinationDescription_ = describedDisk(frame().context().diskList, job_.destinationTitle, job_.destinationDetail);
}

QString CProgressBar::logText() const {
    std::string text = engine::runLogHeading(engine::runLogHeadingOf(job_, sourceDescription_, destinationDescription_, startedAt_));
    text += logList_->logRows(frame().context().language.texts());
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
    saveText(QStringLiteral("vesk-plenmar.map"), run_->mapText(engine::mapSourceName(job_), endedAt_));
}

DamagedFilesQuery CProgressBar::damagedFilesQuery() const {
    DamagedFilesQuery query;
    const engine::OperationKind operation = job_.operationKind;
    if (operation == engine::OperationKind::Restore || !run_->sourceDamaged()) return query;
    query.sourceName = engine::mapSourceName(job_);
    // A clone's copy is read, so that the failing source is not read again; an image is no
    // plain disk (it starts with its header), so for an image the source is read.
    query.readFrom = operation == engine::OperationKind::Clone ? job_.destinationPath : job_.sourcePath;
    query.damaged = disks::uncopiedRanges(run_->mapText(query.sourceName, endedAt_));
    query.sectorBytes = job_.shape.bytesPerSector;
    return query;
}

void CProgressBar::showDamagedFiles() {
    if (state_ != State::Completed) return;
    DamagedFilesQuery query = damagedFilesQuery();
    if (query.readFrom.empty()) return;
    DamagedFilesDialog dialog(std::move(query), frame().context().language.texts(), window());
    dialog.exec();
}

void CProgressBar::layOutButtons() {
    layOutButtonRow({kCancelButton, kPauseButton}, process::kCancel.right() + 1);
    layOutButtonRow({kFinishButton, kSaveLogButton, kSaveMapButton, kDamagedFilesButton, kRetryUnreadableButton}, process::kFinish.right() + 1);
}

void CProgressBar::leaveFor(quint32 command) {
    if (state_ == State::Running || state_ == State::Paused) return;
    frame().handleCommand(command);  // this page is gone afterwards
}

void CProgressBar::addRow(const char* key) {
    engine::LogRow row;
    row.index = static_cast<std::int32_t>(logList_->rowCount());
    row.key = key;
    row.section = config::kProductSection;
    row.sectorText = std::to_string(run_->position());
    row.timeText = platform::formatTimeOfDay(std::time(nullptr));
    onLogRows({row});
}

void CProgressBar::onLogRows(const std::vector<engine::LogRow>& rows) {
    logList_->append(rows, frame().context().language.texts());
    // A row can start a phase (the verification): the bar shows it beside the row, however short.
    readProgress();
}

void CProgressBar::onElapsedTimer(bool running) {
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

void CProgressBar::onMessage(const engine::MessageText& message) {
    // The run waits while the message is open: what it says is where the run stands.
    readProgress();
    // That time is the reader's, not the run's.
    holdClock(true);
    frame().showMessage(QString::fromStdString(engine::shownText(message, frame().context().language.texts())), {});
    // The run's end message comes after the engine stopped the timer: the run ended when it opened.
    if (timerWanted_) holdClock(false);
}

void CProgressBar::pauseOrResume() {
    shell::CXCmdBtn* pause = button(kPauseButton);
    if (state_ == State::Running) {
        run_->checkpoint().pause();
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
        run_->checkpoint().resume();
    }
}

void CProgressBar::cancel() {
    if (state_ != State::Running) return;
    // The run waits at its next checkpoint while the question is open.
    run_->checkpoint().pause();
    const bool yes = askToCancel(text("IDS_CANCEL_PROCESS"), text("IDS_CONFIRM"));
    if (state_ != State::Running) return;  // the run ended while the question was open
    if (yes) {
        cancelConfirmed_ = true;
        run_->checkpoint().requestStop();
        button(kPauseButton)->EnableButton(false);
        button(kCancelButton)->EnableButton(false);
    }
    run_->checkpoint().resume();
}

void CProgressBar::onFinished(const engine::RunSummary& summary) {
    if (!run_) return;  // the page is closing: its run is being stopped and waited for
    run_->join();
    const bool retried = retryAim_.has_value();
    if (retryAim_) {
        engine::endRetry(job_, *retryAim_);
        retryAim_.reset();
    }
    elapsedTimer_.stop();
    timerWanted_ = false;
    progressTimer_.stop();
    holdClock(true);
    // Where it ended: the last phase as far as it got, all of it for a completed run.
    const engine::ProgressReading last = run_->progress();
    const bool completed = summary.outcome == engine::RunOutcome::Completed;
    progressBar_->setValue(completed ? 1000 : progressPermille(last));
    percentLabel_->setText(completed ? QStringLiteral("100%") : percentText(last));
    const double seconds = clock_.seconds();
    if (summary.outcome == engine::RunOutcome::Stopped && cancelConfirmed_) {
        state_ = State::Cancelled;
        addRow("IDS_ABORT");
        percentLabel_->setText(text("IDS_ABORT"));
        elapsedLabel_->setText(QStringLiteral("00:00:00"));
        progressBar_->setValue(0);
    } else {
        state_ = summary.outcome == engine::RunOutcome::Completed ? State::Completed : State::Stopped;
    }
    // A finished run shows its average speed; one that stopped, none; nor does a retry, which
    // reads a few sectors among the disk's many.
    RunRate average;
    if (state_ == State::Completed && seconds > 0 && !retried)
        average.bytesPerSecond = static_cast<double>(job_.shape.bytesToMove()) / seconds;
    readout_->showRate(average, frame().context().language.texts());
    for (quint32 id : {kPauseButton, kCancelButton}) {
        button(id)->EnableButton(false);
        button(id)->hide();
    }
    button(kFinishButton)->show();
    button(kSaveLogButton)->show();
    button(kSaveMapButton)->show();
    if (state_ == State::Completed && !damagedFilesQuery().readFrom.empty()) button(kDamagedFilesButton)->show();
    if (state_ == State::Completed && engine::retriesUnreadable(job_) && run_->unreadableToRetry())
        button(kRetryUnreadableButton)->show();
    layOutButtons();
    // The run ended when its clock last stopped: its end message may have been open a while since.
    endedAt_ = clock_.heldAt() != 0 ? clock_.heldAt() : std::time(nullptr);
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
