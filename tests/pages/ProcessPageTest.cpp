// The process page and the settings dialog, offscreen: every operation from the window end to end
// over disk files, compared byte for byte with the source and row for row with vesk-cli; pause,
// cancel, closing during a run, settings changed during a run, and a run that stops early.

#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QMenu>
#include <QSpinBox>

#include "pages/CDriveCopy.h"
#include "pages/CDriveImage.h"
#include "pages/CProgressBar.h"
#include "pages/CRestoreImage.h"
#include "pages/CSettings.h"
#include "pages/DamagedFilesDialog.h"
#include "disks/DamagedFiles.h"
#include "platform/ImageFile.h"
#include "platform/RawDisk.h"
#include "pages/PageLayout.h"
#include "shell/HomeLayout.h"
#include "tests/cli/CliProcess.h"
#include "tests/pages/PageFixture.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/RecordingObserver.h"

using namespace vesk;
using namespace vesk::test::pagefixture;
using pages::CDriveCopy;
using pages::CDriveImage;
using pages::CProgressBar;
using pages::CRestoreImage;
using pages::CSettings;

namespace {

using Rows = QList<QPair<QString, QString>>;  // text and sector of each row

// Each top-level row of the page's log becomes a pair of its first column (the text) and its
// second column (the sector), in list order, so it compares directly with cliRows.
Rows pageRows(const CProgressBar* page) {
    Rows rows;
    for (int i = 0; i < page->logList()->topLevelItemCount(); ++i)
        rows.append({page->logList()->topLevelItem(i)->text(0), page->logList()->topLevelItem(i)->text(1)});
    return rows;
}

// The command line program runs with LC_ALL and LANG set to C, so its printed rows do not depend
// on the machine's locale. Each printed row becomes the same text-and-sector pair that pageRows
// makes, so a whole log compares with one QCOMPARE.
Rows cliRows(const std::vector<std::string>& arguments, const std::string& scratch) {
    const test::ProcessResult result = test::runCli(arguments, scratch, {{"LC_ALL", "C"}, {"LANG", "C"}});
    Rows rows;
    for (const test::PrintedRow& row : test::printedRows(result.out))
        rows.append({QString::fromStdString(row.text), QString::fromStdString(row.sector)});
    return rows;
}

// Waits until the run on the current process page is over.
CProgressBar* waitForRun(Fixture& f) {
    // A null page means the frame did not switch to a process page. A timeout also gives null, so
    // a caller's QVERIFY on the result catches both cases.
    auto* page = qobject_cast<CProgressBar*>(f.frame->currentPage());
    if (page == nullptr) return nullptr;
    // Paused counts as not running and ends the wait. Callers that need a finished run check the
    // state afterwards.
    if (!QTest::qWaitFor([page] { return page->state() != CProgressBar::State::Running; }, 30000)) return nullptr;
    return page;
}

// Builds the bytes a raw image should hold: a 4-byte header followed by the disk's data. For 2000
// sectors that is 4 + 2000 * kSector bytes, the size the cancelled-retry test checks.
std::string rawImageOf(const std::string& data) {
    std::string header(4, '\0');
    const std::uint32_t word = engine::kImageHeaderRaw;
    // memcpy stores the header word in the host's byte order, the same way it sits in a struct in
    // memory.
    std::memcpy(header.data(), &word, 4);
    return header + data;
}

// A job built by hand over disks in memory, as a selection page leaves it.
void memoryJob(engine::TransferJob& job, engine::OperationKind operation, test::MemoryDisk& source,
               test::MemoryDisk& destination, std::uint64_t sectorsPerTrack = 63) {
    // The plan is filled the way a selection page would fill it. applyPlan then copies it into the
    // job, and only after that are the handles and texts set.
    engine::JobPlan plan;
    plan.operation = operation;
    // The sector count comes from the source's size. For example, a 16 MiB disk of 512-byte
    // sectors gives 32768 sectors.
    plan.totalSectors = source.bytes().size() / source.bytesPerSector();
    plan.bytesPerSector = source.bytesPerSector();
    // The tests count units in sectorsPerTrack sectors. With the default 63, unit 5 starts at
    // sector 315, which is the sector the verify test expects on its differing row. With 1, every
    // sector is a unit of its own.
    plan.sectorsPerTrack = sectorsPerTrack;
    // The destination size is taken from the destination disk, not the source. A larger
    // destination, as in the restore and image cases, keeps its extra room.
    plan.destinationBytes = destination.bytes().size();
    engine::applyPlan(plan, {}, job);
    job.sourceHandle = source.handle();
    job.destinationHandle = destination.handle();
    job.sourceDetail = "Memory source";
    job.destinationDetail = "Memory destination";
    // The size texts are fixed labels for display only. They are not derived from the disks and do
    // not affect the run.
    job.sourceSizeText = " 16.000 MB";
    job.destinationSizeText = " 16.000 MB";
}

// Starts the process page over a job built by hand.
CProgressBar* startRun(Fixture& f, engine::OperationKind operation, test::MemoryDisk& source,
                       test::MemoryDisk& destination) {
    // imagePath is saved before memoryJob and put back afterwards, but only when one was set. This
    // lets a test name the image file before starting the run. An empty path leaves whatever
    // memoryJob left.
    const std::string imagePath = f.job.imagePath;
    memoryJob(f.job, operation, source, destination);
    if (!imagePath.empty()) f.job.imagePath = imagePath;
    f.frame->show();
    // The frame is shown first so the page has a window to live in. A refused switch returns null
    // to the caller.
    if (!f.frame->showPage(kShowProcessPage)) return nullptr;
    return qobject_cast<CProgressBar*>(f.frame->currentPage());
}

// Answers the settings dialog when it opens: the two values, then OK.
void answerSettings(int retries, int skip, int& shown) {
    // The timer is created on the heap and polls every 5 ms from the event loop. It runs inside
    // the modal dialog's own loop, because the press that opens the dialog blocks until the dialog
    // closes.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, retries, skip, &shown] {
        auto* dialog = qobject_cast<CSettings*>(QApplication::activeModalWidget());
        // No dialog yet means keep polling; the timer stays alive until a CSettings becomes the
        // active modal widget.
        if (dialog == nullptr) return;
        // Once the dialog is found, the timer stops and schedules its own deletion, so the dialog
        // is answered only once. The shown counter is held by reference, so the caller's int must
        // outlive the dialog.
        timer->stop();
        timer->deleteLater();
        ++shown;
        dialog->retryBox()->setValue(retries);
        dialog->skipBox()->setValue(skip);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    timer->start();
}

}  // namespace

class ProcessPageTest : public QObject {
    Q_OBJECT
private slots:
    void everyOperationRunsFromTheWindow();
    void pauseHoldsTheRunAndTheClock();
    void cancelAsksThenStopsAndLeavesTheOlderFile();
    void closingIsRefusedWhileARunGoesOn();
    void settingsChangedDuringARunApplyToTheNextFailedRead();
    void aRunThatFailsEndsStoppedWithItsMessage();
    void verifyIsASecondPhaseWithItsRowsAndMessage();
    void thousandsOfRowsArriveInBatches();
    void aLanguageSwitchDuringARunKeepsTheRun();
    void theTimeAMessageWaitsIsNotTheRuns();
    void settingsDialogShowsDefaultsAndStoresOnlyOnOk();
    void damagedFilesListWhatLayOnTheSectorsNotCopied();
    void retryReadsOnlyTheUnreadableSectorsAgain();
    void aCancelledRetryLeavesTheImageAndItsMapAsTheyWere();
    void theWindowClosingDuringARunStopsIt();
    void everyStateInEveryLanguage_data();
    void everyStateInEveryLanguage();
};

// Drives five runs through the pages as a user would: one clone, a raw image, a compressed image,
// and a restore from each image. Every run is checked byte for byte and row for row against
// vesk-cli.
void ProcessPageTest::everyOperationRunsFromTheWindow() {
    Fixture f;
    f.realProcessPage = true;
    const std::string source = test::diskContent(2000 * kSector, 7);
    f.addDisk("sda", "Source", 2000 * kSector);
    // Only sda gets real content. sdb and sdc are registered with their sizes and are written by
    // the runs.
    test::writeFileBytes(f.disksRoot.file("sda"), source);
    f.addDisk("sdb", "Clone target", 2000 * kSector);
    // The restore target is twice the source's size. The check further down can then see that the
    // restore leaves the bytes past the image untouched.
    f.addDisk("sdc", "Restore target", 4000 * kSector);
    test::TempDir images, cli;
    const std::string rawImage = images.file("raw.img"), packedImage = images.file("packed.img");
    SeenConfirmation seen;

    // Clone.
    auto* clone = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(clone != nullptr);
    f.tick(clone->sourceList(), 0);
    f.tick(clone->destinationList(), 0);  // Drive# 1
    answerConfirmation(seen, true);
    f.press(clone->proceedButton());
    CProgressBar* run = waitForRun(f);
    QVERIFY(run != nullptr);
    QCOMPARE(run->state(), CProgressBar::State::Completed);
    QVERIFY(test::readFileBytes(f.disksRoot.file("sdb")) == source);
    // vesk-cli needs an existing destination of the source's size, so a zero-filled file is made
    // for it in a scratch folder.
    test::writeFileBytes(cli.file("clone"), std::string(source.size(), '\0'));
    QCOMPARE(pageRows(run), cliRows({"clone", f.disksRoot.file("sda"), cli.file("clone")}, cli.path()));
    // 1000 is the bar's value when a run has ended full; the verify test expects the same value.
    QCOMPARE(run->progressBar()->value(), 1000);
    QCOMPARE(run->percentLabel()->text().trimmed(), QStringLiteral("100%"));
    QVERIFY(f.messages.contains("|The disk was cloned."));
    QVERIFY(run->button(CProgressBar::kDamagedFilesButton)->isHidden());  // every sector was copied
    f.press(run->button(CProgressBar::kFinishButton));
    // The page switch after Finish may happen later in the event loop, hence QTRY.
    QTRY_VERIFY(f.frame->currentPage() != run);
    QCOMPARE(f.navigations.last(), kShowHomePage);

    // Raw and compressed image.
    for (bool compress : {false, true}) {
        auto* image = f.open<CDriveImage>(kShowImagePage);
        QVERIFY(image != nullptr);
        const std::string path = compress ? packedImage : rawImage;
        // The lambda captures path by reference. That is fine here because path lives until the
        // end of this loop pass, after the press that calls the lambda.
        image->chooseSavePath = [&] { return QString::fromStdString(path); };
        f.tick(image->sourceList(), 0);
        f.press(image->browseButton());
        // The confirmation is answered with compress as its third argument. The job's shape then
        // reports the compressed choice, which the check below confirms.
        answerConfirmation(seen, true, compress);
        f.press(image->startButton());
        run = waitForRun(f);
        QVERIFY(run != nullptr);
        QCOMPARE(run->state(), CProgressBar::State::Completed);
        // Only the raw image has a known byte layout to compare. The compressed one is checked by
        // the restore from it further down.
        if (!compress) QVERIFY(test::readFileBytes(rawImage) == rawImageOf(source));
        std::vector<std::string> arguments = {"image", f.disksRoot.file("sda"), cli.file(compress ? "p.img" : "r.img")};
        if (compress) arguments.push_back("--compress");
        QCOMPARE(pageRows(run), cliRows(arguments, cli.path()));
        QCOMPARE(f.job.shape.compressedImage(), compress);
        f.press(run->button(CProgressBar::kBackButton));
        QTRY_VERIFY(qobject_cast<CDriveImage*>(f.frame->currentPage()) != nullptr);
        // The next pass opens the image page again, so this waits until the page has finished its
        // background work.
        QTRY_VERIFY(!static_cast<CDriveImage*>(f.frame->currentPage())->busy());
    }

    // Raw and compressed restore, each onto a disk that held something else.
    for (const std::string& path : {rawImage, packedImage}) {
        // sdc is refilled with 'z' before each restore. A leftover from the first restore
        // therefore cannot make the second one look right.
        test::writeFileBytes(f.disksRoot.file("sdc"), std::string(4000 * kSector, 'z'));
        auto* restore = f.open<CRestoreImage>(kShowRestorePage);
        QVERIFY(restore != nullptr);
        restore->chooseImageFile = [&] { return QString::fromStdString(path); };
        // The image file is read in the background. If that finished within the press itself, the
        // spy already holds the signal and wait() would time out, hence count() == 1 || wait().
        QSignalSpy read(restore, &pages::SelectionPage::backgroundWorkDone);
        f.press(restore->browseButton());
        QVERIFY(read.count() == 1 || read.wait());
        f.tick(restore->diskListControl(), 2);  // Drive# 2
        answerConfirmation(seen, true);
        f.press(restore->restoreButton());
        run = waitForRun(f);
        QVERIFY(run != nullptr);
        QCOMPARE(run->state(), CProgressBar::State::Completed);
        const std::string written = test::readFileBytes(f.disksRoot.file("sdc"));
        // The first half must equal the source, and the second half must still hold the 'z' bytes
        // written above.
        QVERIFY(written.substr(0, source.size()) == source);
        QVERIFY(written.substr(source.size()) == std::string(2000 * kSector, 'z'));
        test::writeFileBytes(cli.file("restored"), std::string(4000 * kSector, 'z'));
        QCOMPARE(pageRows(run), cliRows({"restore", path, cli.file("restored")}, cli.path()));
        f.press(run->button(CProgressBar::kFinishButton));
        QTRY_VERIFY(f.frame->currentPage() != run);
    }
    // Five confirmations: one for the clone, one per image, and one per restore.
    QCOMPARE(seen.shown, 5);
}

void ProcessPageTest::pauseHoldsTheRunAndTheClock() {
    // The write delay on the destination slows the copy enough for a pause to land mid-run.
    test::MemoryDisk source(16 << 20, kSector), destination(16 << 20, kSector);  // outlive the run
    Fixture f;
    f.realProcessPage = true;
    source.fillPattern(3);
    destination.setWriteDelay(std::chrono::milliseconds(5));
    CProgressBar* page = startRun(f, engine::OperationKind::Clone, source, destination);
    QVERIFY(page != nullptr);
    QTRY_VERIFY(page->progressBar()->value() > 0);
    // At least one second must have elapsed first, so a frozen clock can be told apart from one
    // that never started.
    QTRY_VERIFY(page->elapsedSeconds() >= 1);

    f.press(page->button(CProgressBar::kPauseButton));
    QCOMPARE(page->state(), CProgressBar::State::Paused);
    // Cancel is disabled while paused; the run has to be resumed before it can be cancelled.
    QVERIFY(!page->button(CProgressBar::kCancelButton)->isEnabled());
    QCOMPARE(page->button(CProgressBar::kPauseButton)->caption(), QStringLiteral("Resume"));
    // A write under way when the pause came ends first (a gathered write reaches this disk piece
    // by piece); after it nothing moves.
    std::size_t writes = 0;
    // A write that was under way when the pause came may still be finishing. This samples the
    // write count every 300 ms until two samples match, for up to 20 s, and only then treats the
    // disk as still.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const std::size_t before = destination.writes().size();
            QTest::qWait(300);
            writes = destination.writes().size();
            return writes == before;
        },
        20000));
    const std::size_t reads = source.reads().size();
    const std::uint64_t elapsed = page->elapsedSeconds();
    const QString rateWhenPaused = page->rateLabel()->text();
    // For 1.5 s nothing may move: no reads, no writes, and no change to the elapsed time.
    QTest::qWait(1500);
    QCOMPARE(source.reads().size(), reads);
    QCOMPARE(destination.writes().size(), writes);
    QCOMPARE(page->elapsedSeconds(), elapsed);
    const double active = page->activeSeconds();
    QTest::qWait(300);
    QCOMPARE(page->activeSeconds(), active);  // the speed is measured over running time only
    // The rate line stays as it stood; whether it has a time left depends on how far the disk got.
    QVERIFY(page->rateLabel()->text().startsWith("Speed: "));
    QCOMPARE(page->rateLabel()->text(), rateWhenPaused);

    // The delay is removed before resuming, so the rest of the 16 MiB finishes quickly.
    destination.setWriteDelay(std::chrono::microseconds(0));
    f.press(page->button(CProgressBar::kPauseButton));
    QCOMPARE(page->button(CProgressBar::kPauseButton)->caption(), QStringLiteral("Pause"));
    QTRY_VERIFY(page->state() == CProgressBar::State::Completed);
    QVERIFY(destination.bytes() == source.bytes());
    // At the end: the run's average speed, nothing left.
    QVERIFY(page->rateLabel()->text().startsWith("Speed: "));
    QVERIFY(!page->rateLabel()->text().contains("Time left"));
    const Rows rows = pageRows(page);
    QStringList texts;
    for (const auto& row : rows) texts << row.first;
    // A pause and a resume each add a row, between the run's start and end rows.
    QCOMPARE(texts, QStringList({"Started", "Pause", "Resume", "Completed"}));
    // Both carry where the run stood; a write under way may end while paused.
    QVERIFY(rows[1].second.toULongLong() > 0);
    // The resume row cannot stand before the pause row; it stands past it when a write ended
    // during the pause.
    QVERIFY(rows[1].second.toULongLong() <= rows[2].second.toULongLong());
}

void ProcessPageTest::cancelAsksThenStopsAndLeavesTheOlderFile() {
    test::MemoryDisk source(16 << 20, kSector), destination(32 << 20, kSector);
    Fixture f;
    f.realProcessPage = true;
    test::TempDir images;
    source.fillPattern(5);
    // Writes of 20 ms each keep the image run going long enough to answer the question twice.
    destination.setWriteDelay(std::chrono::milliseconds(20));
    f.job.imagePath = images.file("partial.img");
    // A file already sits at the image's path. After the cancel it must still hold these five
    // bytes.
    test::writeFileBytes(f.job.imagePath, "begun");
    CProgressBar* page = startRun(f, engine::OperationKind::Image, source, destination);
    QVERIFY(page != nullptr);
    // Cancel is pressed only once the run has started writing.
    QTRY_VERIFY(!destination.writes().empty());

    // "No" lets the run go on, with no row.
    int asked = 0;
    // QVERIFY and QCOMPARE expand to a bare return on failure. They therefore sit in an inner void
    // lambda, while the outer lambda returns the bool answer.
    page->askToCancel = [&](const QString& question, const QString& caption) {
        ++asked;
        [&] {
            QVERIFY(question.startsWith("Do you want to cancel the operation?"));
            QCOMPARE(caption, QStringLiteral("Cancel operation"));
        }();
        // false is the "No" answer: the run continues and adds no row.
        return false;
    };
    f.press(page->button(CProgressBar::kCancelButton));
    QCOMPARE(asked, 1);
    QCOMPARE(page->state(), CProgressBar::State::Running);
    const std::size_t writes = destination.writes().size();
    // After "No" the writes keep growing, and the log still holds only its start row.
    QTRY_VERIFY(destination.writes().size() > writes);
    QCOMPARE(page->logList()->topLevelItemCount(), 1);

    // "Yes" stops it at its next checkpoint; the older file at the image's path is as it was (the
    // unfinished image goes, which the engine's tests show on real files).
    QVERIFY(std::filesystem::exists(f.job.imagePath));
    page->askToCancel = [&](const QString&, const QString&) { return true; };
    // runEnded may already have been emitted by the time the press returns, so the count is
    // checked before waiting.
    QSignalSpy ended(page, &CProgressBar::runEnded);
    f.press(page->button(CProgressBar::kCancelButton));
    QVERIFY(ended.count() == 1 || ended.wait(10000));
    QCOMPARE(page->state(), CProgressBar::State::Cancelled);
    QCOMPARE(test::readFileBytes(images.file("partial.img")), std::string("begun"));
    QCOMPARE(page->logList()->topLevelItem(page->logList()->topLevelItemCount() - 1)->text(0), QStringLiteral("Stopped"));
    QCOMPARE(page->percentLabel()->text(), QStringLiteral("Stopped"));
    // A stopped run shows a reset clock and an empty bar.
    QCOMPARE(page->elapsedLabel()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(page->progressBar()->value(), 0);
    QVERIFY(!page->button(CProgressBar::kPauseButton)->isVisible());
    QVERIFY(!page->button(CProgressBar::kCancelButton)->isVisible());
    QVERIFY(page->button(CProgressBar::kFinishButton)->isVisible());
    QVERIFY(page->button(CProgressBar::kBackButton)->isEnabled());
    // Both handles are released and the run counter is back to zero, so a new job starts clean.
    QVERIFY(!f.job.sourceHandle && !f.job.destinationHandle);
    QCOMPARE(f.job.transferRunning.load(), 0);

    // Its map copied only as far as the run got, the rest of the source not tried.
    test::TempDir kept;
    // The page passes the name it suggests, and the test saves under that name in its own folder.
    page->chooseSavePath = [&](const QString& name) { return QString::fromStdString(kept.file(name.toStdString())); };
    f.press(page->button(CProgressBar::kSaveMapButton));
    const QString map = QString::fromStdString(test::readFileBytes(kept.file("vesk-plenmar.map")));
    // Everything after the "#      pos" header line is the range table; the header line itself is
    // dropped.
    const QStringList ranges = map.mid(map.indexOf("#      pos")).split('\n', Qt::SkipEmptyParts).mid(1);
    // A cancelled run leaves exactly two ranges: "+" from zero up to where it stopped, and "?"
    // from there to the source's end.
    QCOMPARE(ranges.size(), 2);
    const QStringList copied = ranges[0].split(' ', Qt::SkipEmptyParts), notTried = ranges[1].split(' ', Qt::SkipEmptyParts);
    QCOMPARE(copied.value(0), QStringLiteral("0x00000000"));
    QCOMPARE(copied.value(2), QStringLiteral("+"));
    QCOMPARE(notTried.value(2), QStringLiteral("?"));
    const quint64 stoppedAt = notTried.value(0).toULongLong(nullptr, 16);
    QCOMPARE(copied.value(1).toULongLong(nullptr, 16), stoppedAt);
    QVERIFY(stoppedAt > 0 && stoppedAt < (16u << 20));
    // The two ranges must cover the whole source. For example, stopped at 0x00200000, the untried
    // size is 0x00E00000, and together they make 16 MiB.
    QCOMPARE(stoppedAt + notTried.value(1).toULongLong(nullptr, 16), quint64{16u << 20});
    // This also pins the spacing between a position and its status character in the map's text.
    QVERIFY2(map.contains(notTried.value(0) + "     ?"), qPrintable(map));
}

void ProcessPageTest::closingIsRefusedWhileARunGoesOn() {
    test::MemoryDisk source(8 << 20, kSector), destination(8 << 20, kSector);
    Fixture f;
    f.realProcessPage = true;
    // Slow writes keep the run going while the close is attempted.
    destination.setWriteDelay(std::chrono::milliseconds(30));
    CProgressBar* page = startRun(f, engine::OperationKind::Clone, source, destination);
    QVERIFY(page != nullptr);
    // close() returns false while the run goes on. The window stays up and a message tells the
    // user to wait for the run or cancel it.
    QVERIFY(!f.frame->close());
    QVERIFY(f.frame->isVisible());
    QVERIFY(f.messages.last().endsWith("cancel it, before closing Vesk Plenmar."));
    // With the delay gone the run finishes, and the same close is then accepted.
    destination.setWriteDelay(std::chrono::microseconds(0));
    QVERIFY(waitForRun(f) != nullptr);
    QVERIFY(f.frame->close());
}

void ProcessPageTest::settingsChangedDuringARunApplyToTheNextFailedRead() {
    // The same failing disk read by the engine alone with the settings from the start: what the
    // command line program prints for it.
    auto failingDisk = [] {
        // Each call builds a new disk with the same pattern and faults, so the reference run and
        // the window's run see identical input.
        auto disk = std::make_unique<test::MemoryDisk>(8 << 20, kSector);
        disk->fillPattern(9);
        disk->setCountedReadLimit(63 * kSector);
        // Weak sectors read on the third attempt; the others never do.
        for (std::uint64_t sector : {12000u, 14000u}) disk->addWeak(sector, 2);
        for (std::uint64_t sector : {13000u, 15000u}) disk->addUnreadable(sector);
        return disk;
    };
    auto source = failingDisk();
    test::MemoryDisk destination(8 << 20, kSector);
    Fixture f;
    f.realProcessPage = true;
    // The reference is the engine run on its own with 3 retries and skip range 0 set from the
    // start. Its recorded rows are turned into English texts to compare with the page's rows.
    test::MemoryDisk expectedDestination(8 << 20, kSector);
    auto expectedSource = failingDisk();
    engine::TransferJob expectedJob;
    memoryJob(expectedJob, engine::OperationKind::Clone, *expectedSource, expectedDestination);
    expectedJob.retryCount = 3;
    expectedJob.skipRange = 0;
    test::RecordingObserver recorder;
    engine::Checkpoint checkpoint;
    engine::TransferEngine expected(expectedJob, recorder, checkpoint, {});
    expected.start();
    expected.run();
    const config::Texts english = f.languageState.texts();
    Rows expectedRows;
    for (const test::RecordedRow& row : recorder.rows)
        expectedRows.append({QString::fromStdString(english.get(row.key, {}, row.section)),
                             QString::fromStdString(row.sector)});

    // Reads of 100 ms each keep the window's run well before sector 12000 while the settings
    // dialog is answered.
    source->setReadDelay(std::chrono::milliseconds(100));
    CProgressBar* page = startRun(f, engine::OperationKind::Clone, *source, destination);
    QVERIFY(page != nullptr);
    int shown = 0;
    // The answer is armed before the press, because the press blocks inside the dialog's loop
    // until OK is clicked.
    answerSettings(3, 0, shown);
    f.press(page->button(kSettingsButton));
    QCOMPARE(shown, 1);
    QCOMPARE(f.job.retryCount.load(), 3);
    QCOMPARE(f.job.skipRange.load(), 0);
    // Every read so far must end before sector 12000. Otherwise the new settings might have come
    // too late for the first weak sector, and the rows would differ.
    for (const test::Transfer& read : source->reads())
        QVERIFY2(read.offset + read.length <= 12000 * kSector, "the settings came before the first bad sector");
    source->setReadDelay(std::chrono::microseconds(0));
    QVERIFY(waitForRun(f) != nullptr);
    QCOMPARE(pageRows(page), expectedRows);
    // Only the sectors that never read have rows: the retries set during the run saved the others.
    QStringList failures;
    for (const auto& row : expectedRows)
        if (row.first == "Unreadable sector") failures << row.second;
    // The weak sectors read on their third attempt within the 3 retries, so only the two sectors
    // that never read get "Unreadable sector" rows.
    QCOMPARE(failures, QStringList({"13000", "15000"}));

    // The log and the map a person keeps of it.
    test::TempDir kept;
    QStringList suggested;
    page->chooseSavePath = [&](const QString& name) {
        suggested << name;
        return QString::fromStdString(kept.file(name.toStdString()));
    };
    f.press(page->button(CProgressBar::kSaveLogButton));
    f.press(page->button(CProgressBar::kSaveMapButton));
    // The page suggests a fixed file name for each kind of file, and the log comes before the map.
    QCOMPARE(suggested, QStringList({"vesk-plenmar.log", "vesk-plenmar.map"}));
    const std::string log = test::readFileBytes(kept.file("vesk-plenmar.log"));
    for (const std::string& line :
         std::vector<std::string>{"Vesk Plenmar: clone\n", "Source:      Memory source\n", "Retries: 3, skip range: 0 units\n",
                                  "Completed, not exact: 2 reads or writes failed, 2 sectors written with the fill pattern.\n"})
        QVERIFY2(log.find(line) != std::string::npos, (line + " in:\n" + log).c_str());
    // One "Input/output error" line for each of the two sectors that never read.
    QCOMPARE(QString::fromStdString(log).count("Input/output error"), 2);
    // Formats a value as eight hex digits with upper-case letters and a lower-case prefix. For
    // example, 255 becomes "0x000000FF": toUpper gives "0X000000FF", and replace restores "0x".
    auto hex = [](std::uint64_t value) { return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x"); };
    // One map line: byte position, byte size, then the status character, each separated by two
    // spaces.
    auto range = [&](std::uint64_t first, std::uint64_t count, char status) {
        return hex(first * kSector) + "  " + hex(count * kSector) + "  " + QChar::fromLatin1(status) + "\n";
    };
    const QString map = QString::fromStdString(test::readFileBytes(kept.file("vesk-plenmar.map")));
    // Only the two sectors that never read are "-". The weak sectors count as copied, so the "+"
    // ranges run around sectors 13000 and 15000 up to the disk's end at sector 16384.
    QCOMPARE(map.mid(map.indexOf("#      pos")),
             "#      pos        size  status\n" + range(0, 13000, '+') + range(13000, 1, '-') +
                 range(13001, 15000 - 13001, '+') + range(15000, 1, '-') + range(15001, 16384 - 15001, '+'));
    // The window's copy must equal the reference run's copy byte for byte.
    QVERIFY(destination.bytes() == expectedDestination.bytes());
}

void ProcessPageTest::aRunThatFailsEndsStoppedWithItsMessage() {
    {
        test::MemoryDisk source(4 << 20, kSector), destination(4 << 20, kSector);
        Fixture f;
        f.realProcessPage = true;
        // A destination whose flush fails makes the run end Stopped instead of Completed.
        destination.failFlush();
        memoryJob(f.job, engine::OperationKind::Clone, source, destination);
        f.frame->show();
        QVERIFY(f.frame->showPage(kShowProcessPage));
        CProgressBar* page = waitForRun(f);
        QVERIFY(page != nullptr);
        QCOMPARE(page->state(), CProgressBar::State::Stopped);
        QVERIFY(page->button(CProgressBar::kFinishButton)->isVisible());
        QVERIFY(page->button(CProgressBar::kBackButton)->isEnabled());
        QVERIFY(!page->button(CProgressBar::kPauseButton)->isVisible());
        // A stopped run's clock no longer advances; 1.2 s later the elapsed time must be
        // unchanged.
        const std::uint64_t elapsed = page->elapsedSeconds();
        QTest::qWait(1200);
        QCOMPARE(page->elapsedSeconds(), elapsed);
        QCOMPARE(f.messages.size(), 1);
        // The one message is not the "cloned" success text.
        QVERIFY(!f.messages[0].contains("cloned"));
        QCOMPARE(f.job.transferRunning.load(), 0);
        // After a failed run, closing the window is allowed again.
        QVERIFY(f.frame->close());
    }
}

// The copy goes to a disk in memory; the read-back opens the file the job names as its
// destination, which holds the copy as the disk keeps it: the same bytes, or one changed.
void ProcessPageTest::verifyIsASecondPhaseWithItsRowsAndMessage() {
    // Runs twice: once with the read-back file equal to the source, and once with a single bit
    // changed.
    for (bool altered : {false, true}) {
        test::MemoryDisk source(4 << 20, kSector), destination(4 << 20, kSector);
        source.fillPattern(9);
        test::TempDir kept;
        std::string copy = source.contents();
        // Flips one bit 100 bytes into unit 5. With 63-sector units that is sector 315, which is
        // the sector the differing row must name.
        if (altered) copy[5 * 63 * kSector + 100] ^= 1;  // in unit 5
        test::writeFileBytes(kept.file("disk"), copy);
        Fixture f;
        f.realProcessPage = true;
        memoryJob(f.job, engine::OperationKind::Clone, source, destination);
        // The read-back opens this file, not the memory disk the copy went to, so the file decides
        // what the check sees.
        f.job.destinationPath = kept.file("disk");
        f.job.verifyAfterWriting = true;
        f.frame->show();
        QVERIFY(f.frame->showPage(kShowProcessPage));
        auto* page = qobject_cast<CProgressBar*>(f.frame->currentPage());
        QVERIFY(page != nullptr);
        QList<int> values;
        // Records every value the bar takes. This lets the test see the drop to zero when the
        // check phase begins.
        connect(page->progressBar(), &QProgressBar::valueChanged, [&](int value) { values << value; });
        QVERIFY(waitForRun(f) != nullptr);

        // The bar ran up, started again for the check, and ended full.
        QVERIFY(values.indexOf(0) > 0);
        // More values after that reset mean the bar rose again during the check.
        QVERIFY(values.mid(values.indexOf(0)).size() > 1);
        QCOMPARE(page->progressBar()->value(), 1000);
        QStringList texts;
        for (const auto& row : pageRows(page)) texts << row.first;
        QCOMPARE(f.messages.size(), 1);
        if (!altered) {
            QCOMPARE(texts, QStringList({"Started", "Verification started", "Verified: the copy matches", "Completed"}));
            QVERIFY(f.messages[0].contains("read back and matches"));
        } else {
            QCOMPARE(texts, QStringList({"Started", "Verification started", "Differs when read back",
                                         "Not verified, differing units: 1"}));
            // The differing row names the first sector of the unit that differs.
            QCOMPARE(pageRows(page)[2].second, QString::number(5 * 63));
            QVERIFY(f.messages[0].contains("Do not rely on this copy"));
            QVERIFY(!f.messages[0].contains("cloned"));
        }
        QVERIFY(f.frame->close());
    }
}

void ProcessPageTest::thousandsOfRowsArriveInBatches() {
    // Every other sector unreadable: a row per run of them, 16,384 of them.
    test::MemoryDisk source(16 << 20, kSector), destination(16 << 20, kSector);
    // Every even sector from 0 to 32766 is made unreadable: 16384 of them.
    for (std::uint64_t sector = 0; sector < 32768; sector += 2) source.addUnreadable(sector);
    Fixture f;
    f.realProcessPage = true;
    // With one sector a unit, each unreadable sector gets its own row.
    memoryJob(f.job, engine::OperationKind::Clone, source, destination, 1);
    f.frame->show();
    QVERIFY(f.frame->showPage(kShowProcessPage));
    CProgressBar* page = waitForRun(f);
    QVERIFY(page != nullptr);
    // The two extra rows are the start row and the end row.
    QCOMPARE(page->logList()->topLevelItemCount(), 16384 + 2);
    // Row 0 is the start, so rows 1 to 16384 hold sectors 0 to 32766 in order, and row 16384 is
    // the last one.
    QCOMPARE(page->logList()->topLevelItem(16384)->text(1), QStringLiteral("32766"));
    // Fewer than 1638 batches for 16384 rows means more than ten rows arrive per batch on average.
    QVERIFY2(page->rowBatches() < 16384 / 10, qPrintable(QString::number(page->rowBatches())));
}

void ProcessPageTest::aLanguageSwitchDuringARunKeepsTheRun() {
    test::MemoryDisk source(8 << 20, kSector), destination(8 << 20, kSector);
    Fixture f;
    f.realProcessPage = true;
    source.fillPattern(4);
    destination.setWriteDelay(std::chrono::milliseconds(5));
    CProgressBar* page = startRun(f, engine::OperationKind::Clone, source, destination);
    QVERIFY(page != nullptr);
    QTRY_VERIFY(page->progressBar()->value() > 0);
    // The language is switched while paused; the run must keep its state and page.
    f.press(page->button(CProgressBar::kPauseButton));
    QMenu* menu = page->buildHelpMenu();
    // The Help menu's last entry holds a submenu of languages.
    menu->actions().last()->menu()->actions()[1]->trigger();  // German
    QCOMPARE(f.frame->currentPage(), page);
    QCOMPARE(page->state(), CProgressBar::State::Paused);
    QCOMPARE(page->button(CProgressBar::kPauseButton)->caption(), QStringLiteral("Fortsetzen"));
    QCOMPARE(page->logList()->topLevelItem(0)->text(0), QStringLiteral("Gestartet"));
    QCOMPARE(page->logList()->headerItem()->text(1), QStringLiteral("Sektornummer"));
    destination.setWriteDelay(std::chrono::microseconds(0));
    f.press(page->button(CProgressBar::kPauseButton));
    QTRY_VERIFY(page->state() == CProgressBar::State::Completed);
    QVERIFY(destination.bytes() == source.bytes());
    QCOMPARE(page->logList()->topLevelItem(page->logList()->topLevelItemCount() - 1)->text(0),
             QStringLiteral("Abgeschlossen"));
    // Every caption of the page is German, and the header is laid out for the German captions.
    const config::Texts german = f.languageState.texts();
    auto shown = [&](const char* key) { return QString::fromStdString(german.get(key)); };
    QCOMPARE(page->button(CProgressBar::kSaveLogButton)->caption(), shown("IDS_SAVE_LOG"));
    QCOMPARE(page->button(CProgressBar::kSaveMapButton)->caption(), shown("IDS_SAVE_MAP"));
    QCOMPARE(page->button(CProgressBar::kFinishButton)->caption(), shown("IDS_FINISH"));
    // The expected header is laid out from the lengths of the German captions. The page's Settings
    // and Help buttons must sit exactly where that layout puts them.
    const shell::HeaderLayout header = shell::homeHeaderLayout(
        static_cast<int>(shown("IDS_HELP").size()), static_cast<int>(shown("IDS_FAQ").size()),
        static_cast<int>(shown("IDS_SETTINGS").size()),
        static_cast<int>(QString::fromStdString(german.get("IDS_CLOUD", {}, "Vesk Suite")).size()));
    QCOMPARE(page->button(shell::kSettingsButton)->caption(), shown("IDS_SETTINGS"));
    QCOMPARE(page->button(shell::kSettingsButton)->geometry(), header.settings);
    QCOMPARE(page->button(shell::kHelpButton)->geometry(), header.help);
}

void ProcessPageTest::theTimeAMessageWaitsIsNotTheRuns() {
    test::MemoryDisk source(4 << 20, kSector), destination(4 << 20, kSector);
    Fixture f;
    f.realProcessPage = true;
    // The completion message stays open for three seconds before the person closes it.
    f.frame->showMessage = [&f](const QString& text, const QString& caption) {
        f.messages << caption + "|" + text;
        QTest::qWait(3000);
    };
    QElapsedTimer wall;
    wall.start();
    CProgressBar* page = startRun(f, engine::OperationKind::Clone, source, destination);
    QVERIFY(page != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(page->state() == CProgressBar::State::Completed, 10000);
    // At least three seconds passed in total, so the message was shown within this wait.
    QVERIFY(wall.elapsed() >= 3000);
    // The log's end is when the message opened, not when it was closed.
    const QString log = page->logText();
    // Reads the date and time printed on the rest of the line after a caption such as "Ended:".
    auto stamp = [&log](const QString& caption) {
        const qsizetype at = log.indexOf(caption);
        return QDateTime::fromString(log.mid(at + caption.size()).section('\n', 0, 0).trimmed(), "yyyy-MM-dd HH:mm:ss");
    };
    const QDateTime started = stamp("Started:"), ended = stamp("Ended:");
    QVERIFY(started.isValid() && ended.isValid());
    // Start and end lie at most two seconds apart, even though the message kept the page busy for
    // three.
    QVERIFY2(started.secsTo(ended) <= 2, qPrintable(log));
    QVERIFY2(page->activeSeconds() < 1.5, qPrintable(QString::number(page->activeSeconds())));
    // The average speed is the run's: 4 MiB in well under the time the message was open.
    const QString rate = page->rateLabel()->text();
    QVERIFY(rate.startsWith("Speed: "));
    // The first number after "Speed: " must exceed 4.2 / 1.5 = 2.8. Here 1.5 is the bound on
    // active seconds asserted above, so time spent in the message does not lower the speed.
    QVERIFY2(rate.section(' ', 1, 1).toDouble() > 4.2 / 1.5, qPrintable(rate));
}

void ProcessPageTest::settingsDialogShowsDefaultsAndStoresOnlyOnOk() {
    Fixture f;
    CSettings first(f.job, f.languageState.texts());
    // A new dialog over a job whose values are zero shows the defaults.
    QCOMPARE(first.retryBox()->value(), CSettings::kDefaultRetries);
    QCOMPARE(first.skipBox()->value(), CSettings::kDefaultSkipRange);
    QCOMPARE(first.okButton()->caption(), QStringLiteral("    OK"));
    // The boxes wrap and take no typing.
    first.retryBox()->setValue(10);
    first.retryBox()->stepUp();
    QCOMPARE(first.retryBox()->value(), 0);
    // The skip box wraps the other way: one step down from 0 gives 100.
    first.skipBox()->setValue(0);
    first.skipBox()->stepDown();
    QCOMPARE(first.skipBox()->value(), 100);
    QVERIFY(first.retryBox()->findChild<QLineEdit*>()->isReadOnly());
    // Rejecting leaves both of the job's values at zero.
    first.reject();
    QCOMPARE(f.job.retryCount.load(), 0);
    QCOMPARE(f.job.skipRange.load(), 0);

    CSettings second(f.job, f.languageState.texts());
    second.retryBox()->setValue(0);
    second.skipBox()->setValue(7);
    second.show();
    // Return triggers the dialog's OK, which stores both values in the job.
    QTest::keyClick(&second, Qt::Key_Return);
    // A retry count of 0 is stored as 0; only the next dialog shows the default in its place.
    QCOMPARE(f.job.retryCount.load(), 0);
    QCOMPARE(f.job.skipRange.load(), 7);
    CSettings third(f.job, f.languageState.texts());
    QCOMPARE(third.retryBox()->value(), CSettings::kDefaultRetries);  // 0 shows the default again
    QCOMPARE(third.skipBox()->value(), 7);
}

namespace {

// True only when the tool finished within 60 s, exited normally, and returned exit code 0.
bool runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

// A disk with one FAT partition holding one file, a sector of that file unreadable on the source:
// after the clone, the list names that file, read from the copy, exactly as vesk-cli's report does.
void ProcessPageTest::damagedFilesListWhatLayOnTheSectorsNotCopied() {
    // The partition table, file system and file are made with these tools, so the test skips when
    // any of them is missing.
    for (const char* tool : {"sfdisk", "mkfs.vfat", "mcopy"})
        if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed: the fixture's file system is made with it").arg(tool)));
    test::TempDir dir;
    const std::string diskPath = dir.file("disk"), copyPath = dir.file("copy");
    test::writeFileBytes(diskPath, std::string(8 << 20, '\0'));
    const std::string content = test::diskContent(64 * 1024, 5);
    test::writeFileBytes(dir.file("notes.bin"), content);
    const QString disk = QString::fromStdString(diskPath);
    // One partition starting at sector 2048, with partition type c.
    QVERIFY(runTool("/bin/sh", {"-c", "printf 'start=2048, type=c\\n' | sfdisk -q " + disk}));
    QVERIFY(runTool(QStandardPaths::findExecutable("mkfs.vfat", {"/usr/sbin", "/sbin"}), {"--offset", "2048", disk}));
    // The image offset @@1M puts mcopy at the same partition that starts at sector 2048 for
    // 512-byte sectors.
    QVERIFY(runTool("mcopy", {"-i", disk + "@@1M", QString::fromStdString(dir.file("notes.bin")), "::/notes.bin"}));
    const std::string bytes = test::readFileBytes(diskPath);
    // A sector from 16 KiB into the file is found in the disk's bytes. It must start on a sector
    // boundary to be a whole sector of the file.
    const std::size_t at = bytes.find(content.substr(16 * 1024, kSector));
    QVERIFY(at != std::string::npos && at % kSector == 0);
    const std::uint64_t badSector = at / kSector;

    // The memory source holds the disk's bytes with one sector made unreadable. The memory
    // destination is not written to; its handle is replaced below.
    test::MemoryDisk source(bytes.size(), kSector), unused(bytes.size(), kSector);
    std::memcpy(source.bytes().data(), bytes.data(), bytes.size());
    source.addUnreadable(badSector);
    test::writeFileBytes(copyPath, std::string(bytes.size(), '\0'));
    Fixture f;
    f.realProcessPage = true;
    memoryJob(f.job, engine::OperationKind::Clone, source, unused, 1);  // one sector a unit: only it is lost
    // The destination is the copy file itself, so the file systems for the report are read from
    // what was actually written.
    f.job.destinationHandle = platform::openDiskPath(copyPath, platform::kGenericRead | platform::kGenericWrite);
    QVERIFY(f.job.destinationHandle != nullptr);
    f.job.destinationPath = copyPath;
    f.frame->show();
    QVERIFY(f.frame->showPage(kShowProcessPage));
    CProgressBar* page = waitForRun(f);
    QVERIFY(page != nullptr);
    QCOMPARE(page->state(), CProgressBar::State::Completed);
    QVERIFY(page->button(CProgressBar::kDamagedFilesButton)->isVisible());

    // The expected text comes from the same report function vesk-cli uses, given the one byte
    // range that was not copied.
    const std::string expected = disks::damagedFilesReport("Memory source", copyPath, {{at, kSector}}, kSector);
    // The report's row for the bad sector gives its first and last sector and the partition it
    // lies in.
    const std::string row = std::to_string(badSector) + "\t" + std::to_string(badSector) + "\tpartition 1";
    QVERIFY2(expected.find(row) != std::string::npos && expected.find("\tfile\t/notes.bin\n") != std::string::npos,
             expected.c_str());
    QString listed;
    int opened = 0;
    QTimer answer;
    answer.setInterval(10);
    // The dialog runs modally, so a timer answers it from inside its loop. The timer waits until
    // the report has been built before it reads, saves and closes.
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<pages::DamagedFilesDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->report().empty()) return;  // the file systems are read meanwhile
        answer.stop();
        ++opened;
        listed = dialog->reportView()->toPlainText();
        // A screenshot of the open dialog is kept in the screenshot folder.
        QDir().mkpath(QStringLiteral(VESK_SCREENSHOT_DIR));
        dialog->grab().save(QStringLiteral(VESK_SCREENSHOT_DIR "/damaged-files.png"));
        dialog->chooseSavePath = [&](const QString&) { return QString::fromStdString(dir.file("saved.txt")); };
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    });
    answer.start();
    f.press(page->button(CProgressBar::kDamagedFilesButton));
    // The dialog opened once, and both its shown text and its saved file equal the expected
    // report.
    QCOMPARE(opened, 1);
    QCOMPARE(listed.toStdString(), expected);
    QCOMPARE(test::readFileBytes(dir.file("saved.txt")), expected);
}

// The program ends while a run goes (the page is destroyed with the window): the run stops at its
// next checkpoint and the page waits for it, while the page's clock and the run's last events
// still arrive; nothing is written afterwards.
// The retry of the unreadable sectors: offered after a clone or raw image that met them, never
// for a compressed image; it reads those sectors and nothing else, once per retry (once when the
// settings say none), and is offered again only while some are left.
void ProcessPageTest::retryReadsOnlyTheUnreadableSectorsAgain() {
    // One case per operation. readsEach is how many reads of the bad sector one retry run makes,
    // and 0 means no retry is offered.
    struct Case {
        const char* name;
        engine::OperationKind operation;
        engine::ImageKind image;
        int retries;     // the settings' count
        int readsEach;   // reads of the bad sector per retry run
    } cases[] = {
        {"clone, no retries set", engine::OperationKind::Clone, engine::ImageKind::Unknown, 0, 1},
        {"clone, three retries", engine::OperationKind::Clone, engine::ImageKind::Unknown, 3, 3},
        {"raw image", engine::OperationKind::Image, engine::ImageKind::Raw, 2, 2},
        {"compressed image", engine::OperationKind::Image, engine::ImageKind::Compressed, 2, 0},
    };
    constexpr std::uint64_t kSectors = 2000, kBad = 700;
    for (const Case& c : cases) {
        const QByteArray name(c.name);
        test::MemoryDisk source(kSectors * kSector, kSector), destination(2 * kSectors * kSector, kSector);
        source.fillPattern(9);
        source.addUnreadable(kBad);
        Fixture f;
        f.realProcessPage = true;
        test::TempDir images;
        // Only image runs need a path to an image file.
        if (c.operation == engine::OperationKind::Image) f.job.imagePath = images.file("disk.img");
        memoryJob(f.job, c.operation, source, destination);
        // The image kind is set after memoryJob, which would otherwise leave its own value.
        f.job.shape.image = c.image;
        f.job.retryCount = c.retries;
        f.job.verifyAfterWriting = true;  // the user's choice, kept for the next job
        f.frame->show();
        QVERIFY2(f.frame->showPage(kShowProcessPage), name);
        auto* page = qobject_cast<CProgressBar*>(f.frame->currentPage());
        QVERIFY2(QTest::qWaitFor([page] { return page->state() == CProgressBar::State::Completed; }, 30000), name);
        shell::CXCmdBtn* retry = page->button(CProgressBar::kRetryUnreadableButton);
        if (c.readsEach == 0) {
            QVERIFY2(retry->isHidden(), name);  // its map is a report: the image cannot be patched
            continue;
        }
        QVERIFY2(retry->isVisible(), name);
        QCOMPARE(retry->accessibleName(), QStringLiteral("Retry unreadable sectors"));
        QVERIFY2(retry->focusPolicy() & Qt::TabFocus, name);
        // Every button, including the retry button, must have room for its caption.
        QVERIFY2(crampedButtons(f.frame.get()).isEmpty(), qPrintable(crampedButtons(f.frame.get()).join("; ")));
        int reopened = 0;
        // Reopening for a retry is replaced so the run gets the same memory disks back. It counts
        // the calls and returns no failure.
        page->reopenForRetry = [&](engine::TransferJob& job) -> std::optional<engine::OpenFailure> {
            ++reopened;
            job.sourceHandle = source.handle();
            job.destinationHandle = destination.handle();
            return std::nullopt;
        };
        const std::uint64_t badOffset = kBad * kSector;
        // The reads made since a given count: the source keeps every read, so the tail past the
        // count belongs to the latest run.
        auto readsSince = [&](std::size_t from) {
            const std::vector<test::Transfer> reads = source.reads();
            return std::vector<test::Transfer>(reads.begin() + static_cast<std::ptrdiff_t>(from), reads.end());
        };
        const int rowsBefore = page->logList()->topLevelItemCount();

        // The sector stays unreadable: read as often as the retries say, and offered again.
        std::size_t readsBefore = source.reads().size();
        f.press(retry);
        QCOMPARE(reopened, 1);
        QCOMPARE(page->state(), CProgressBar::State::Running);
        QVERIFY2(retry->isHidden(), name);  // not while the run goes
        QVERIFY2(page->button(CProgressBar::kFinishButton)->isHidden(), name);
        QVERIFY2(QTest::qWaitFor([page] { return page->state() != CProgressBar::State::Running; }, 30000), name);
        QCOMPARE(page->state(), CProgressBar::State::Completed);
        std::vector<test::Transfer> again = readsSince(readsBefore);
        // With no retries set the sector is still read once; with three, three times. Every read
        // is the bad sector alone and fails.
        QCOMPARE(static_cast<int>(again.size()), c.readsEach);
        for (const test::Transfer& read : again) {
            QCOMPARE(read.offset, badOffset);
            QCOMPARE(read.length, kSector);
            QVERIFY(!read.ok);
        }
        QVERIFY2(page->logList()->topLevelItemCount() > rowsBefore, name);  // the retry's own rows follow
        QVERIFY2(retry->isVisible(), name);
        // The retry run does not change the settings' count.
        QCOMPARE(f.job.retryCount.load(), c.retries);  // the settings keep their count
        QVERIFY2(!f.job.resumeFrom, name);             // the next job reads everything
        QVERIFY2(f.job.verifyAfterWriting, name);

        // Now it reads, by the keyboard's press: the copy is whole and nothing is left to retry.
        source.makeReadable(kBad);
        readsBefore = source.reads().size();
        retry->setFocus();
        // The retry is pressed with the keyboard this time, which needs the focus policy checked
        // above.
        QTest::keyClick(retry, Qt::Key_Return);
        QCOMPARE(reopened, 2);
        QVERIFY2(QTest::qWaitFor([page] { return page->state() != CProgressBar::State::Running; }, 30000), name);
        QCOMPARE(page->state(), CProgressBar::State::Completed);
        again = readsSince(readsBefore);
        QCOMPARE(static_cast<int>(again.size()), 1);
        QCOMPARE(again.front().offset, badOffset);
        QVERIFY(again.front().ok);
        // A clone is compared with the source's bytes directly; an image is compared with its
        // header followed by the data.
        const std::string data(reinterpret_cast<const char*>(source.bytes().data()), source.bytes().size());
        const std::string written = destination.contents();
        if (c.operation == engine::OperationKind::Clone)
            QVERIFY2(written.substr(0, data.size()) == data, name);
        else
            QVERIFY2(written.substr(0, data.size() + 4) == rawImageOf(data), name);
        // With no unreadable sectors left, the retry is no longer offered.
        QVERIFY2(retry->isHidden(), name);
    }
}

// A retry patches a finished image in place: stopped halfway, the image and the map beside it
// stay as the first run left them, and nothing of the image is removed.
void ProcessPageTest::aCancelledRetryLeavesTheImageAndItsMapAsTheyWere() {
    constexpr std::uint64_t kBad = 700;
    test::MemoryDisk source(2000 * kSector, kSector), unused(4000 * kSector, kSector);
    source.fillPattern(4);
    source.addUnreadable(kBad);
    test::TempDir images;
    const std::string path = images.file("disk.img");
    Fixture f;
    f.realProcessPage = true;
    memoryJob(f.job, engine::OperationKind::Image, source, unused);
    f.job.imagePath = path;
    // The first run writes a real image file, so the retry has a file and its map to patch.
    f.job.destinationHandle = platform::createImageFile(path);
    QVERIFY(f.job.destinationHandle != nullptr);
    f.frame->show();
    QVERIFY(f.frame->showPage(kShowProcessPage));
    auto* page = qobject_cast<CProgressBar*>(f.frame->currentPage());
    QVERIFY(QTest::qWaitFor([page] { return page->state() == CProgressBar::State::Completed; }, 30000));
    // Snapshots of the image and its map after the first run; the cancelled retry must leave both
    // exactly like this.
    const std::string image = test::readFileBytes(path), map = test::readFileBytes(path + ".map");
    QVERIFY(image.size() == 4 + 2000 * kSector);
    // The map marks the unreadable sector with "-", which is what the retry goes back to read.
    QVERIFY(map.find("-") != std::string::npos);

    page->reopenForRetry = [&](engine::TransferJob& job) -> std::optional<engine::OpenFailure> {
        job.sourceHandle = source.handle();
        // The retry reopens the existing image for update instead of creating a new one.
        job.destinationHandle = platform::openImageForUpdate(path);
        return std::nullopt;
    };
    page->askToCancel = [](const QString&, const QString&) { return true; };
    // With 10 retries of 100 ms each, the cancel lands while the retries are still under way.
    f.job.retryCount = 10;
    source.setReadDelay(std::chrono::milliseconds(100));
    const std::size_t readsBefore = source.reads().size();
    f.press(page->button(CProgressBar::kRetryUnreadableButton));
    QTRY_VERIFY(source.reads().size() > readsBefore);
    f.press(page->button(CProgressBar::kCancelButton));
    QVERIFY(QTest::qWaitFor([page] { return page->state() != CProgressBar::State::Running; }, 30000));
    QCOMPARE(page->state(), CProgressBar::State::Cancelled);
    // Fewer than ten reads shows the retry stopped before all of its attempts.
    QVERIFY(source.reads().size() - readsBefore < 10);  // stopped before its retries were done
    QVERIFY(test::readFileBytes(path) == image);
    QVERIFY(test::readFileBytes(path + ".map") == map);
    // After a cancelled retry it is not offered again, while Finish is.
    QVERIFY(page->button(CProgressBar::kRetryUnreadableButton)->isHidden());
    QVERIFY(page->button(CProgressBar::kFinishButton)->isVisible());
    QCOMPARE(f.job.retryCount.load(), 10);
    // The cancelled retry leaves no resume point, so the next job reads everything.
    QVERIFY(!f.job.resumeFrom);
}

void ProcessPageTest::theWindowClosingDuringARunStopsIt() {
    test::MemoryDisk source(16 << 20, kSector), destination(16 << 20, kSector);  // outlive the run
    source.fillPattern(4);
    destination.setWriteDelay(std::chrono::milliseconds(5));
    {
        Fixture f;
        f.realProcessPage = true;
        CProgressBar* page = startRun(f, engine::OperationKind::Clone, source, destination);
        QVERIFY(page != nullptr);
        QTRY_VERIFY(page->progressBar()->value() > 0);
        QTest::qWait(300);  // the page's clock has read the run more than once
        // Destroying the frame destroys the page in the middle of the run. Both handles must be
        // released by the time reset returns.
        f.frame.reset();
        QVERIFY(!f.job.sourceHandle && !f.job.destinationHandle);
    }
    // Once the window is gone, no write may arrive in the next 200 ms.
    const std::size_t writes = destination.writes().size();
    QTest::qWait(200);
    QCOMPARE(destination.writes().size(), writes);
    // The copy stopped part way, so the destination still differs from the source.
    QVERIFY(destination.bytes() != source.bytes());  // stopped before the end
}

void ProcessPageTest::everyStateInEveryLanguage_data() {
    // Each row gives a locale tag and a number, and both are passed to the Fixture for that
    // language.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("language");
    QTest::newRow("English") << "en-US" << 0x0409;
    QTest::newRow("German") << "de-DE" << 0x0407;
    QTest::newRow("French") << "fr-FR" << 0x040C;
    QTest::newRow("Spanish") << "es-ES" << 0x0C0A;
    QTest::newRow("Italian") << "it-IT" << 0x0410;
    QTest::newRow("Portuguese") << "pt-PT" << 0x0816;
}

void ProcessPageTest::everyStateInEveryLanguage() {
    QFETCH(QString, locale);
    QFETCH(int, language);
    // The first two letters of the locale name the screenshots of that language.
    const QString tag = locale.left(2);
    test::MemoryDisk source(16 << 20, kSector), destination(16 << 20, kSector), failing(16 << 20, kSector);
    Fixture f(locale.toLatin1().constData(), static_cast<std::uint16_t>(language));
    f.realProcessPage = true;
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    auto runPage = [&] { return qobject_cast<CProgressBar*>(f.frame->currentPage()); };

    // Running, paused, completed.
    source.fillPattern(1);
    destination.setWriteDelay(std::chrono::milliseconds(5));
    memoryJob(f.job, engine::OperationKind::Clone, source, destination);
    QVERIFY(f.frame->showPage(kShowProcessPage));
    CProgressBar* page = runPage();
    // The bar and the clock must both have moved before the running screenshot, so it shows real
    // values.
    QTRY_VERIFY(page->progressBar()->value() > 0 && page->elapsedSeconds() >= 1);
    // The rate line is filled in later than the bar, so it is waited for separately.
    QTRY_VERIFY(!page->rateLabel()->text().isEmpty());
    saveScreenshot(f.frame.get(), "process-running-" + tag + ".png");
    f.press(page->button(CProgressBar::kPauseButton));
    saveScreenshot(f.frame.get(), "process-paused-" + tag + ".png");
    // The delay is removed before resuming so the run completes quickly.
    destination.setWriteDelay(std::chrono::microseconds(0));
    f.press(page->button(CProgressBar::kPauseButton));
    QTRY_VERIFY(page->state() == CProgressBar::State::Completed);
    saveScreenshot(f.frame.get(), "process-completed-" + tag + ".png");

    // Completed, some sectors of the source unreadable: the damaged files can be asked for.
    test::MemoryDisk damaged(4 << 20, kSector), copy(4 << 20, kSector);
    // One unreadable sector leaves the run Completed but with both the damaged files button and
    // the retry button shown.
    damaged.addUnreadable(100);
    memoryJob(f.job, engine::OperationKind::Clone, damaged, copy);
    f.job.destinationPath = "/dev/null";  // named, not read: the list is not opened here
    QVERIFY(f.frame->showPage(kShowProcessPage));
    page = runPage();
    QTRY_VERIFY(page->state() == CProgressBar::State::Completed);
    QVERIFY(page->button(CProgressBar::kDamagedFilesButton)->isVisible());
    QVERIFY(page->button(CProgressBar::kRetryUnreadableButton)->isVisible());
    saveScreenshot(f.frame.get(), "process-damaged-" + tag + ".png");
    // The captions of every language must fit their buttons in this state.
    QVERIFY2(crampedButtons(f.frame.get()).isEmpty(), qPrintable(crampedButtons(f.frame.get()).join("; ")));

    // Cancelled: an image.
    test::TempDir images;
    // The image run needs a file path; the cancel is answered yes without a question being shown.
    f.job.imagePath = images.file("x.img");
    destination.setWriteDelay(std::chrono::milliseconds(5));
    memoryJob(f.job, engine::OperationKind::Image, source, destination);
    QVERIFY(f.frame->showPage(kShowProcessPage));
    page = runPage();
    page->askToCancel = [](const QString&, const QString&) { return true; };
    QTRY_VERIFY(page->progressBar()->value() > 0);
    f.press(page->button(CProgressBar::kCancelButton));
    QTRY_VERIFY(page->state() == CProgressBar::State::Cancelled);
    saveScreenshot(f.frame.get(), "process-cancelled-" + tag + ".png");

    // Stopped: the destination does not confirm what it holds.
    failing.failFlush();
    memoryJob(f.job, engine::OperationKind::Restore, source, failing);
    // The source detail is shown on the page as the image's path.
    f.job.sourceDetail = "/var/backups/disk.img";
    QVERIFY(f.frame->showPage(kShowProcessPage));
    page = runPage();
    QTRY_VERIFY(page->state() == CProgressBar::State::Stopped);
    saveScreenshot(f.frame.get(), "process-stopped-" + tag + ".png");

    // The settings dialog, as it opens over the run.
    CSettings settings(f.job, f.languageState.texts());
    saveScreenshot(&settings, "settings-" + tag + ".png");
}

int main(int argc, char** argv) {
    // Loads the compiled picture resources for the widgets before any page is built.
    Q_INIT_RESOURCE(pictures);
    // A QApplication is needed because the tests create and show widgets.
    QApplication application(argc, argv);
    ProcessPageTest test;
    // Runs every private slot of the test object in turn, passing the command line through to
    // QtTest.
    return QTest::qExec(&test, argc, argv);
}

#include "ProcessPageTest.moc"
