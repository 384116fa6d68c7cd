// The clone, image and restore pages and the confirmation, offscreen, driven by clicks, over disk
// files in a temporary raw-disk root. Dialogs are answered in code.

#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextLayout>
#include <QMenu>
#include <QProcess>

#include <cstdlib>

#include "disks/Enumeration.h"
#include "engine/ImageFormat.h"
#include "pages/CDriveCopy.h"
#include "pages/CDriveImage.h"
#include "pages/CRestoreImage.h"
#include "pages/PageLayout.h"
#include "shell/controls/CMarquee.h"
#include "tests/pages/PageFixture.h"

using namespace vesk;
using namespace vesk::shell;
using pages::CDisplayInfo;
using pages::CDriveCopy;
using pages::CDriveImage;
using pages::CRestoreImage;

namespace {
using namespace vesk::test::pagefixture;

// The controls a screen reader meets under `root` that give it no name, and every name given.
struct AccessibleWalk {
    // Paths of nodes with a control role and no name, each built from the hex roles and object
    // names on the way down from the root.
    QStringList unnamed;
    // Every trimmed, non-empty name met anywhere in the tree, control or not.
    QStringList names;
};
// Walks the accessibility tree depth first from the root's interface, sorting each visible node
// into named or unnamed; an invisible node is skipped together with everything under it.
AccessibleWalk walkAccessible(QWidget* root) {
    // Only these roles count as controls; a node of another role, such as a plain pane, may go
    // without a name and is not reported.
    static const QSet<QAccessible::Role> kControls = {
        QAccessible::Button,      QAccessible::CheckBox, QAccessible::List,     QAccessible::Tree,
        QAccessible::Table,       QAccessible::EditableText, QAccessible::ProgressBar, QAccessible::Cell,
        QAccessible::TreeItem,    QAccessible::ListItem, QAccessible::ColumnHeader};
    AccessibleWalk walk;
    // The walk is held in a std::function so the lambda can call itself for each child.
    std::function<void(QAccessibleInterface*, const QString&)> visit = [&](QAccessibleInterface* node, const QString& path) {
        // Returning here, before the children are visited, is what keeps a hidden subtree out of
        // both lists.
        if (node == nullptr || node->state().invisible) return;
        const QString name = node->text(QAccessible::Name).trimmed();
        // Each step adds the role number in hex and, where a QObject stands behind the node, its
        // object name in parentheses, so a report shows where in the tree the unnamed control
        // sits.
        const QString here = path + "/" + QString::number(node->role(), 16) +
                             (node->object() ? "(" + node->object()->objectName() + ")" : QString());
        // The else keeps a named control out of the unnamed list; a named node of any role still
        // lands among the names.
        if (!name.isEmpty()) walk.names << name;
        else if (kControls.contains(node->role())) walk.unnamed << here;
        // Children are visited whether or not their parent had a name.
        for (int i = 0; i < node->childCount(); ++i) visit(node->child(i), here);
    };
    visit(QAccessible::queryAccessibleInterface(root), QString());
    return walk;
}
}  // namespace

// Qt Test runs each private slot as one test, in the order declared; a slot ending in _data feeds
// rows to the slot of the same name without it.
class PagesTest : public QObject {
    Q_OBJECT
private slots:
    void disksAreGatheredOffTheWindowThreadBehindThePleaseWaitWindow();
    void clonePageOffersOnlyDestinationsThatHoldTheSource();
    void clonePageKeepsTheTicksOfDisksStillThereAfterADeviceChange();
    void clonePageNamesThePartitionThatKeepsASmallerDiskOut();
    void cloneProceedsWithTheTickedDisksNotTheLastClickedRow();
    void disksAreChosenByKeyboardWithOneTickPerList();
    void cancelledConfirmationLeavesTheClonePageAsItWas();
    void imagePageNeedsASourceAndALocation();
    void imageStartsWithTheCompressionChosenInTheConfirmation();
    void imageStartRefusesASourceLargerThanTheFreeSpace();
    void aFailedOpenIsToldInThePagesLanguage();
    void restorePageReadsTheImageAndChecksItsDataAgainstTheDisk();
    void restorePageDeviceChangeKeepsOnlyADiskStillThere();
    void restoreOfAnImageWithSectorsNotCopiedWarnsFirst();
    void restorePageSaysWhichImageItFoundAndAsksOnceForAPlainOne();
    void workAskedForWhileDisksAreGatheredWaitsItsTurn();
    void confirmationAnswersAsAskedAndFallsBackToTheProductName();
    void confirmationShowsTheDestinationsUseInRedAboveItsButtons();
    void confirmationChoicesReachTheRun();
    void confirmationChoicesFitAndAreReachedByKeyboardInEveryLanguage();
    void aDiskThatChangedIsNotOpenedAndTheListIsReadAgain();
    void aLanguageSwitchRemakesThePageInTheNewLanguage();
    void everyControlAScreenReaderMeetsHasAName();
    void manyDisksADialogAndARefreshLeaveThePageClean();
    // Supplies one row per language to everyPageAndStateInEveryLanguage.
    void everyPageAndStateInEveryLanguage_data();
    void everyPageAndStateInEveryLanguage();
};

// HeldDiskFacts keeps the disk enumeration from answering until released, so the test can see the
// page in its waiting state and then after the answer.
void PagesTest::disksAreGatheredOffTheWindowThreadBehindThePleaseWaitWindow() {
    HeldDiskFacts held;  // outlives the page that asks it
    Fixture f;
    held.facts = {test::fact("/dev/sda", "Alpha", "S1", 1000 * kSector), test::fact("/dev/sdb", "Beta", "S2", 2000 * kSector)};
    // The context's disk facts are swapped for the held ones before the page is opened, and
    // pointed back at the fixture's own facts at the end.
    f.context.diskFacts = &held;
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    f.frame->handleCommand(kShowClonePage);
    auto* page = qobject_cast<CDriveCopy*>(f.frame->currentPage());
    QVERIFY(page != nullptr);
    // QTRY_VERIFY spins the event loop until the enumeration has called into the held facts.
    QTRY_VERIFY(held.asked);
    // While the disks are asked for, the window waits behind the please-wait window.
    QVERIFY(page->busy());
    QVERIFY(!f.frame->isEnabled());
    QVERIFY(page->pleaseWaitWindow()->isVisible());
    QCOMPARE(page->pleaseWaitWindow()->text(), QStringLiteral("Looking for disks. Please wait..."));
    QCOMPARE(page->sourceList()->rowCount(), 0);
    QTest::qWait(50);  // the window's thread keeps running meanwhile
    // Still busy after 50 ms: the page waits for the answer rather than giving up.
    QVERIFY(page->busy());
    // Lets the held enumeration return its two facts.
    held.release.release();
    QTRY_VERIFY(!page->busy());
    // The facts were asked for on a thread other than this one, which runs the window.
    QVERIFY(held.askingThread != std::this_thread::get_id());
    QVERIFY(f.frame->isEnabled());
    QVERIFY(!page->pleaseWaitWindow()->isVisible());
    QCOMPARE(labels(page->sourceList()), QStringList({"Drive# 0", "Drive# 1"}));
    // 2000 sectors of 512 bytes are 1,024,000 bytes, which the size column shows as 1000.000 KB;
    // column 4 holds the sector count.
    QCOMPARE(page->sourceList()->rowText(1, 2), QStringLiteral("1000.000 KB"));
    QCOMPARE(page->sourceList()->rowText(1, 4), QStringLiteral("2000"));
    f.context.diskFacts = &f.facts;
}

void PagesTest::clonePageOffersOnlyDestinationsThatHoldTheSource() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    f.addDisk("sdb", "Beta", 1000 * kSector);     // as large: offered
    f.addDisk("sdc", "Gamma", 999 * kSector);     // one sector short: never offered for Alpha
    // 125 sectors of 4096 bytes are 512,000 bytes, exactly Alpha's 1000 sectors of 512.
    f.addDisk("sdd", "Delta", 125 * 4096, 4096);  // fewer, larger sectors, the same bytes: offered
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    CXListCtrl* sources = page->sourceList();
    CXListCtrl* destinations = page->destinationList();

    // Each step: what is clicked, then the destination rows, the ticks, and the buttons' states.
    struct Step {
        const char* action;
        QStringList destinationRows;
        QStringList sourceTicks, destinationTicks;
        bool destinationsEnabled, proceedEnabled;
    };
    const QStringList all = {"Drive# 0", "Drive# 1", "Drive# 2", "Drive# 3"};
    // Ticking source 0 (Alpha, 1000 sectors) leaves Drive# 1 and Drive# 3, since Gamma is one
    // sector short; row indices count the rows shown, so destination 1 is Drive# 3. Ticking source
    // 2 (Gamma, 999 sectors) offers all three others and drops the destination tick.
    const Step steps[] = {
        {"start", all, {}, {}, false, false},
        {"tick source 0", {"Drive# 1", "Drive# 3"}, {"Drive# 0"}, {}, true, false},
        {"tick destination 0", {"Drive# 1", "Drive# 3"}, {"Drive# 0"}, {"Drive# 1"}, true, true},
        {"tick destination 1", {"Drive# 1", "Drive# 3"}, {"Drive# 0"}, {"Drive# 3"}, true, true},
        {"untick destination 1", {"Drive# 1", "Drive# 3"}, {"Drive# 0"}, {}, true, false},
        {"tick destination 0", {"Drive# 1", "Drive# 3"}, {"Drive# 0"}, {"Drive# 1"}, true, true},
        {"tick source 2", {"Drive# 0", "Drive# 1", "Drive# 3"}, {"Drive# 2"}, {}, true, false},
        {"untick source 2", all, {}, {}, false, false},
    };
    for (const Step& step : steps) {
        const QString action = QString::fromLatin1(step.action);
        // "start" ends in a letter, whose digitValue is -1, but it names neither list, so no click
        // follows.
        const int row = action.back().digitValue();
        if (action.contains("source"))
            f.tick(sources, row);
        else if (action.contains("destination"))
            f.tick(destinations, row);
        // Latin-1 bytes of the action label each failure with its step.
        const QByteArray where = action.toLatin1();
        QVERIFY2(labels(destinations) == step.destinationRows, where);
        QVERIFY2(ticked(sources) == step.sourceTicks, where);
        QVERIFY2(ticked(destinations) == step.destinationTicks, where);
        QVERIFY2(destinations->isEnabled() == step.destinationsEnabled, where);
        QVERIFY2(page->proceedButton()->isEnabled() == step.proceedEnabled, where);
    }

    // With one disk only, nothing can be ticked as a destination.
    Fixture lonely;
    lonely.addDisk("sda", "Alpha", 1000 * kSector);
    auto* alone = lonely.open<CDriveCopy>(kShowClonePage);
    QVERIFY(alone != nullptr);
    lonely.tick(alone->sourceList(), 0);
    // The only disk is the source itself, so no destination is left to offer.
    QCOMPARE(alone->destinationList()->rowCount(), 0);
    QVERIFY(!alone->proceedButton()->isEnabled());
}

// A smaller disk that a partition of the source does not fit is left out, and the page says which
// partition keeps it out; one that holds every partition is offered without a word.
void PagesTest::clonePageNamesThePartitionThatKeepsASmallerDiskOut() {
    // command -v exits nonzero when sgdisk is not on the PATH, and the test is skipped rather than
    // failed.
    if (std::system("command -v sgdisk >/dev/null 2>&1") != 0) QSKIP("sgdisk is not installed");
    constexpr std::uint64_t kMiB = 1024 * 1024;
    Fixture f;
    f.addDisk("sda", "Alpha", 4 * kMiB);
    f.addDisk("sdb", "Beta", 5 * kMiB / 2);  // partition 2 ends at 3 MiB: left out
    f.addDisk("sdc", "Gamma", 7 * kMiB / 2); // room for both and the GPT's backup: offered
    // sgdisk -o writes a new GPT; partition 1 covers sectors 2048 to 4095 and partition 2 sectors
    // 4096 to 6143, so partition 2 ends at byte 6144 × 512 = 3 MiB. The exit status is checked
    // just below.
    const std::string table = "sgdisk -o -n1:2048:4095 -n2:4096:6143 " + f.disksRoot.file("sda") + " >/dev/null";
    QCOMPARE(std::system(table.c_str()), 0);
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    // No note before a source is ticked.
    QCOMPARE(page->cutNote()->text(), QString());
    f.tick(page->sourceList(), 0);
    QCOMPARE(labels(page->destinationList()), QStringList({"Drive# 2"}));
    // The size needed is where partition 2 ends (3 MiB) plus 33 sectors of 512 bytes for the
    // backup GPT header and entries at the disk's end; Beta's 2.5 MiB falls short, Gamma's 3.5 MiB
    // is enough. Both sizes go through FormatSizeText, so the text follows the page's own
    // formatting.
    const QString expected = QStringLiteral("Drive# 1 is not offered: partition 2 of the source ends past it (the partitions need %1, it holds %2)")
                                 .arg(QString::fromStdString(disks::FormatSizeText(3 * kMiB + 33 * 512)),
                                      QString::fromStdString(disks::FormatSizeText(5 * kMiB / 2)));
    QCOMPARE(page->cutNote()->text(), expected);
    // A second tick on the same row unticks the source, and the note goes with it.
    f.tick(page->sourceList(), 0);
    QCOMPARE(page->cutNote()->text(), QString());
}

void PagesTest::clonePageKeepsTheTicksOfDisksStillThereAfterADeviceChange() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    f.addDisk("sdb", "Beta", 2000 * kSector);
    f.addDisk("sdc", "Gamma", 3000 * kSector);
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    f.tick(page->sourceList(), 1);       // Beta
    f.tick(page->destinationList(), 0);  // Gamma
    QVERIFY(page->proceedButton()->isEnabled());
    // Ticked rows are named by their model column, because the Drive# labels are renumbered when a
    // disk leaves.
    auto tickedModels = [](CXListCtrl* list) {
        QStringList models;
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->isChecked(row)) models << list->rowText(row, 1);
        return models;
    };
    // Each device change is followed by a fresh fill of the lists; the spy waits for it.
    QSignalSpy filled(page, &pages::SelectionPage::listsFilled);

    // The first disk leaves: the labels move, the ticks stay with their disks.
    f.facts.facts.erase(f.facts.facts.begin());
    f.frame->relayDeviceChange();
    QVERIFY(filled.wait());
    QCOMPARE(page->sourceList()->rowCount(), 2);
    QCOMPARE(tickedModels(page->sourceList()).join(','), QStringLiteral("Beta (/dev/sdb)"));
    QCOMPARE(tickedModels(page->destinationList()).join(','), QStringLiteral("Gamma (/dev/sdc)"));
    QVERIFY(page->destinationList()->isEnabled());
    QVERIFY(page->sourceChosen() && page->destinationChosen());
    QVERIFY(page->proceedButton()->isEnabled());

    // The destination leaves: its tick goes with it, the source's stays.
    f.facts.facts.pop_back();
    f.frame->relayDeviceChange();
    QVERIFY(filled.wait());
    QCOMPARE(tickedModels(page->sourceList()).join(','), QStringLiteral("Beta (/dev/sdb)"));
    QVERIFY(ticked(page->destinationList()).isEmpty());
    QVERIFY(!page->destinationChosen());
    QVERIFY(!page->proceedButton()->isEnabled());

    // A disk that is a new medium under the same name is not the ticked one.
    f.facts.facts[0] = test::fact("/dev/sdb", "Beta", "S-other", 2000 * kSector);
    f.frame->relayDeviceChange();
    QVERIFY(filled.wait());
    QVERIFY(ticked(page->sourceList()).isEmpty());
    // Without a source the destination list is disabled again.
    QVERIFY(!page->destinationList()->isEnabled());
    QVERIFY(!page->sourceChosen());
}

void PagesTest::cloneProceedsWithTheTickedDisksNotTheLastClickedRow() {
    Fixture f;
    // 512,100 bytes need 1001 sectors, which the job's total below confirms.
    f.addDisk("sda", "Alpha", 1000 * kSector + 100);  // a file ending inside a sector: that sector is padded
    f.addDisk("sdb", "Beta", 2000 * kSector);
    f.addDisk("sdc", "Gamma", 3000 * kSector);
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    f.tick(page->sourceList(), 0);
    f.tick(page->destinationList(), 1);  // Drive# 2
    // Clicks on the text of other rows change no tick, so they choose nothing.
    f.clickText(page->sourceList(), 2);
    f.clickText(page->destinationList(), 0);
    QVERIFY(page->proceedButton()->isEnabled());

    // SeenConfirmation records what the confirmation showed; answerConfirmation arranges for it to
    // be answered, true meaning proceed.
    SeenConfirmation seen;
    answerConfirmation(seen, true);
    f.press(page->proceedButton());
    QCOMPARE(seen.shown, 1);
    QCOMPARE(seen.sourceRows, QStringList({"Disk: Drive# 0", "Model: Alpha (/dev/sda)", "Size: 500.000 KB"}));
    QCOMPARE(seen.destinationRows, QStringList({"Disk: Drive# 2", "Model: Gamma (/dev/sdc)", "Size: 1.465 MB"}));
    // The clone's confirmation has no format choice showing.
    QVERIFY(!seen.optionVisible);
    QCOMPARE(f.navigations.last(), kShowProcessPage);
    QVERIFY(f.messages.isEmpty());
    QVERIFY(f.job.sourceHandle && f.job.destinationHandle);
    QCOMPARE(f.job.sourceTitle, std::string("Drive# 0"));
    QCOMPARE(f.job.destinationTitle, std::string("Drive# 2"));
    // The job the CLI would plan for the same two disk files must match the page's field for
    // field.
    engine::TransferJob cli;
    planAsTheCliDoes(cli, cli::Command::Clone, f.disksRoot.file("sda"), f.disksRoot.file("sdc"));
    compareWithCli(f.job, cli);
    // 1000 whole sectors and 100 more bytes round up to 1001 sectors.
    QCOMPARE(f.job.shape.totalSectors, std::uint64_t{1001});
}

void PagesTest::disksAreChosenByKeyboardWithOneTickPerList() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    f.addDisk("sdb", "Beta", 2000 * kSector);
    f.addDisk("sdc", "Gamma", 3000 * kSector);
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    CXListCtrl* sources = page->sourceList();
    CXListCtrl* destinations = page->destinationList();
    sources->setFocus();
    QTest::keyClick(sources, Qt::Key_Home);
    // Home puts the current row on the first disk and Space ticks it.
    QTest::keyClick(sources, Qt::Key_Space);
    QCOMPARE(ticked(sources), QStringList({"Drive# 0"}));
    QVERIFY(page->sourceChosen());
    QVERIFY2(destinations->isEnabled(), "Space ticks the source as a click does");
    // Drive# 0 is the source, so only the other two are offered.
    QCOMPARE(labels(destinations), QStringList({"Drive# 1", "Drive# 2"}));

    // Another row's Space moves the tick: one per list.
    QTest::keyClick(sources, Qt::Key_Down);
    QTest::keyClick(sources, Qt::Key_Space);
    QCOMPARE(ticked(sources), QStringList({"Drive# 1"}));
    // With Beta (2000 sectors) as the source, Alpha (1000) no longer holds it and only Gamma is
    // left.
    QCOMPARE(labels(destinations), QStringList({"Drive# 2"}));

    // Tab leaves the source list for the destination list, so a list does not keep the focus.
    QTest::keyClick(sources, Qt::Key_Tab);
    QVERIFY(destinations->hasFocus());
    QTest::keyClick(destinations, Qt::Key_Home);
    QTest::keyClick(destinations, Qt::Key_Space);
    QCOMPARE(ticked(destinations), QStringList({"Drive# 2"}));
    QVERIFY(page->proceedButton()->isEnabled());
    // Space on the ticked row unticks it.
    QTest::keyClick(destinations, Qt::Key_Space);
    QVERIFY(ticked(destinations).isEmpty());
    QVERIFY2(!page->proceedButton()->isEnabled(), "without a destination there is nothing to clone");
    // Ticked again, so the proceed that follows has a destination.
    QTest::keyClick(destinations, Qt::Key_Space);

    SeenConfirmation seen;
    answerConfirmation(seen, true);
    // Tab from the destination list reaches the proceed button, and Return presses it.
    QTest::keyClick(destinations, Qt::Key_Tab);
    QVERIFY(page->proceedButton()->hasFocus());
    QTest::keyClick(page->proceedButton(), Qt::Key_Return);
    QCOMPARE(seen.shown, 1);
    QCOMPARE(f.job.sourceTitle, std::string("Drive# 1"));
    QCOMPARE(f.job.destinationTitle, std::string("Drive# 2"));
    QCOMPARE(f.navigations.last(), kShowProcessPage);
}

void PagesTest::cancelledConfirmationLeavesTheClonePageAsItWas() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    f.addDisk("sdb", "Beta", 2000 * kSector);
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    f.tick(page->sourceList(), 0);
    f.tick(page->destinationList(), 0);
    SeenConfirmation seen;
    // Two declined attempts in a row, each leaving page, ticks and enabled button as they were;
    // seen.shown counts across attempts.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        answerConfirmation(seen, false);
        f.press(page->proceedButton());
        QCOMPARE(seen.shown, attempt);
        QCOMPARE(f.frame->currentPage(), page);
        QVERIFY(page->proceedButton()->isEnabled());
        QCOMPARE(ticked(page->sourceList()), QStringList({"Drive# 0"}));
        QCOMPARE(ticked(page->destinationList()), QStringList({"Drive# 1"}));
        // A declined confirmation opens neither disk.
        QVERIFY(!f.job.sourceHandle && !f.job.destinationHandle);
    }
    QVERIFY(!f.navigations.contains(kShowProcessPage));
}

void PagesTest::imagePageNeedsASourceAndALocation() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    f.addDisk("sdb", "Beta", 2000 * kSector);
    test::TempDir images;
    // The working folder is recorded to check that choosing a path does not change it.
    const QString startFolder = QDir::currentPath();
    auto* page = f.open<CDriveImage>(kShowImagePage);
    QVERIFY(page != nullptr);
    QString answer;
    int asked = 0;
    // The save dialog is replaced: the lambda counts each call and returns the path set in answer,
    // an empty string standing for a cancelled dialog.
    page->chooseSavePath = [&] {
        ++asked;
        return answer;
    };
    QVERIFY(!page->browseButton()->isEnabled());
    QVERIFY(!page->startButton()->isEnabled());
    QVERIFY(!page->locationBox()->isEnabled());

    // Row 1 is Beta.
    f.tick(page->sourceList(), 1);
    QVERIFY(page->browseButton()->isEnabled());
    QVERIFY(page->locationBox()->isEnabled());
    QVERIFY(!page->startButton()->isEnabled());

    answer = QString::fromStdString(images.file("backup.disk.bin"));
    f.press(page->browseButton());
    QCOMPARE(asked, 1);
    // The chosen name's last suffix .bin gives way to .img.
    const QString imagePath = QString::fromStdString(images.file("backup.disk.img"));
    QCOMPARE(page->locationBox()->text(), imagePath);
    QVERIFY(page->availableSpaceLabel()->text().startsWith("Free space: "));
    QVERIFY(page->startButton()->isEnabled());
    // The job's image path is set as soon as a location is chosen, before any start.
    QCOMPARE(f.job.imagePath, imagePath.toStdString());
    QCOMPARE(QDir::currentPath(), startFolder);

    // A cancelled dialog changes nothing; another source keeps the location.
    answer.clear();
    f.press(page->browseButton());
    QCOMPARE(asked, 2);
    QCOMPARE(page->locationBox()->text(), imagePath);
    // Another source moves the tick to Drive# 0 and keeps the location, so Start stays enabled.
    f.tick(page->sourceList(), 0);
    QCOMPARE(ticked(page->sourceList()), QStringList({"Drive# 0"}));
    QVERIFY(page->startButton()->isEnabled());

    // Without a source the location is forgotten.
    f.tick(page->sourceList(), 0);
    QCOMPARE(page->locationBox()->text(), QStringLiteral(" "));
    QCOMPARE(page->availableSpaceLabel()->text(), QStringLiteral(" "));
    QVERIFY(!page->browseButton()->isEnabled());
    QVERIFY(!page->startButton()->isEnabled());
    f.tick(page->sourceList(), 0);
    // A source ticked again does not bring the forgotten location back.
    QVERIFY2(!page->startButton()->isEnabled(), "the location is chosen again");

    // A folder that is gone cannot take the image.
    answer = QString::fromStdString(images.file("gone/deeper/disk.img"));
    f.press(page->browseButton());
    QCOMPARE(f.messages, QStringList({"|Destination location not found."}));
    QVERIFY(!page->startButton()->isEnabled());
    QVERIFY(!f.navigations.contains(kShowProcessPage));
}

void PagesTest::imageStartsWithTheCompressionChosenInTheConfirmation() {
    // A fresh fixture for each choice, so nothing from the uncompressed run reaches the compressed
    // one.
    for (bool compress : {false, true}) {
        Fixture f;
        f.addDisk("sda", "Alpha", 1000 * kSector);
        test::TempDir images;
        auto* page = f.open<CDriveImage>(kShowImagePage);
        QVERIFY(page != nullptr);
        // An older file at the path is overwritten, from its start.
        test::writeFileBytes(images.file("disk.img"), std::string(5000, 'o'));
        page->chooseSavePath = [&] { return QString::fromStdString(images.file("disk.img")); };
        f.tick(page->sourceList(), 0);
        f.press(page->browseButton());
        f.job.shape.image = engine::ImageKind::Compressed;  // left over from an earlier run: only the confirmation decides
        SeenConfirmation seen;
        // The third argument picks the compressed format in the confirmation.
        answerConfirmation(seen, true, compress);
        f.press(page->startButton());
        QCOMPARE(seen.shown, 1);
        QVERIFY(seen.optionVisible);
        // An image's destination side lists the file and the free space, nothing more.
        QCOMPARE(seen.destinationRows.size(), 2);
        QCOMPARE(seen.destinationRows[0], "Image file: " + QString::fromStdString(images.file("disk.img")));
        QVERIFY(seen.destinationRows[1].startsWith("Free space: "));
        QCOMPARE(f.navigations.last(), kShowProcessPage);
        QVERIFY(f.job.sourceHandle && f.job.destinationHandle);
        // The compression follows the confirmation, not the value left in the job before the
        // start.
        QCOMPARE(f.job.shape.compressedImage(), compress);
        engine::TransferJob cli;
        planAsTheCliDoes(cli, cli::Command::Image, f.disksRoot.file("sda"), images.file("disk.img"), compress);
        compareWithCli(f.job, cli);
    }
}

void PagesTest::aFailedOpenIsToldInThePagesLanguage() {
    // A German locale with its language number, so the page's texts, and its message, come from
    // the German file.
    Fixture f("de-DE", 0x0407);
    f.addDisk("sda", "Alpha", 1000 * kSector);
    test::TempDir images;
    // The folder exists while the location is chosen, so the browse accepts it; it is removed
    // before the start.
    std::filesystem::create_directory(images.file("stick"));
    auto* page = f.open<CDriveImage>(kShowImagePage);
    QVERIFY(page != nullptr);
    page->chooseSavePath = [&] { return QString::fromStdString(images.file("stick/disk.img")); };
    f.tick(page->sourceList(), 0);
    f.press(page->browseButton());
    // The folder goes while the page waits: the image cannot be made.
    std::filesystem::remove(images.file("stick"));
    SeenConfirmation seen;
    answerConfirmation(seen, true);
    f.press(page->startButton());
    QCOMPARE(seen.shown, 1);
    QCOMPARE(f.messages.size(), 1);
    // Only the first sentence and the blank line after it are checked.
    QVERIFY2(f.messages[0].startsWith("|Die Abbilddatei konnte nicht erstellt werden.\n\n"), qPrintable(f.messages[0]));
    QVERIFY(!f.navigations.contains(kShowProcessPage));
}

void PagesTest::imageStartRefusesASourceLargerThanTheFreeSpace() {
    Fixture f;
    // A sparse disk file larger than any free space here.
    const std::string huge = f.disksRoot.file("sdh");
    test::writeFileBytes(huge, "");
    // resize_file makes the file 2^43 bytes (8 TiB) long without writing its data.
    std::filesystem::resize_file(huge, std::uint64_t{1} << 43);
    // The fact is added directly, with the same size as the file, rather than through addDisk.
    f.facts.facts.push_back(test::fact("/dev/sdh", "Huge", "S", std::uint64_t{1} << 43));
    test::TempDir images;
    auto* page = f.open<CDriveImage>(kShowImagePage);
    QVERIFY(page != nullptr);
    page->chooseSavePath = [&] { return QString::fromStdString(images.file("disk.img")); };
    f.tick(page->sourceList(), 0);
    f.press(page->browseButton());
    SeenConfirmation seen;
    answerConfirmation(seen, false);  // counted should it open
    f.press(page->startButton());
    // The space check comes before the confirmation: none was shown, nothing was opened and no
    // image file was made.
    QCOMPARE(f.messages, QStringList({"|There is not enough space at the destination."}));
    QCOMPARE(seen.shown, 0);
    QVERIFY(!f.job.sourceHandle && !f.job.destinationHandle);
    QVERIFY(!std::filesystem::exists(images.file("disk.img")));
}

void PagesTest::restorePageReadsTheImageAndChecksItsDataAgainstTheDisk() {
    Fixture f;
    f.addDisk("sda", "Small", 1000 * kSector);
    f.addDisk("sdb", "Large", 3000 * kSector);
    test::TempDir images;
    // A raw image of 2,000 sectors: the header word, then the data.
    std::string image(4, '\0');
    const std::uint32_t word = engine::kImageHeaderRaw;
    std::memcpy(image.data(), &word, 4);
    image += std::string(2000 * kSector, 'i');
    test::writeFileBytes(images.file("disk.img"), image);

    auto* page = f.open<CRestoreImage>(kShowRestorePage);
    QVERIFY(page != nullptr);
    QVERIFY(!page->diskListControl()->isEnabled());
    QVERIFY(!page->restoreButton()->isEnabled());
    // An empty answer stands for a cancelled dialog: nothing is read and the path stays empty.
    page->chooseImageFile = [] { return QString(); };
    f.press(page->browseButton());
    QVERIFY(!page->busy());
    QVERIFY(page->pathBox()->text().isEmpty());

    page->chooseImageFile = [&] { return QString::fromStdString(images.file("disk.img")); };
    // The image is read as background work; count() == 1 covers a signal that came before wait()
    // was called.
    QSignalSpy done(page, &pages::SelectionPage::backgroundWorkDone);
    f.press(page->browseButton());
    QVERIFY(done.count() == 1 || done.wait());
    QCOMPARE(page->pathBox()->text(), QString::fromStdString(images.file("disk.img")));
    // 2000 sectors of 512 bytes are 1000.000 KB; the four header bytes are not counted.
    QCOMPARE(page->sizeText()->text(), QStringLiteral("Image size: 1000.000 KB"));
    QVERIFY(page->diskListControl()->isEnabled());
    QVERIFY(!page->restoreButton()->isEnabled());

    f.tick(page->diskListControl(), 0);
    QVERIFY(page->restoreButton()->isEnabled());
    // Ticking another disk moves the tick, and Restore stays enabled.
    f.tick(page->diskListControl(), 1);
    QCOMPARE(ticked(page->diskListControl()), QStringList({"Drive# 1"}));
    QVERIFY(page->restoreButton()->isEnabled());
    f.tick(page->diskListControl(), 1);
    QVERIFY(!page->restoreButton()->isEnabled());

    // The image's data does not fit the small disk: refused before the confirmation.
    SeenConfirmation seen;
    answerConfirmation(seen, false);  // counted should it open
    f.tick(page->diskListControl(), 0);
    f.press(page->restoreButton());
    QCOMPARE(f.messages, QStringList({"|There is not enough space at the destination."}));
    QCOMPARE(seen.shown, 0);
    QVERIFY(!f.job.destinationHandle);

    // Large holds 3000 sectors, enough for the image.
    f.tick(page->diskListControl(), 1);
    answerConfirmation(seen, true);
    f.press(page->restoreButton());
    QCOMPARE(seen.shown, 1);
    QCOMPARE(seen.sourceRows,
             QStringList({"Image file: " + QString::fromStdString(images.file("disk.img")), "Image size: 1000.000 KB"}));
    QCOMPARE(f.navigations.last(), kShowProcessPage);
    QVERIFY(f.job.sourceHandle && f.job.destinationHandle);
    // A raw image is restored without decompressing.
    QVERIFY(!f.job.shape.compressedRestore());
    engine::TransferJob cli;
    planAsTheCliDoes(cli, cli::Command::Restore, images.file("disk.img"), f.disksRoot.file("sdb"));
    compareWithCli(f.job, cli);
}

// An image whose map (IMG.map beside it) marks sectors its source never gave restores zeros
// there: the confirmation says so before anything is written.
void PagesTest::restoreOfAnImageWithSectorsNotCopiedWarnsFirst() {
    // Each map line after the first is an offset, a length and a mark; the case's expected warning
    // follows from the blocks not marked "+". In the third map the 0x400 bytes marked "-" and the
    // 0x200 marked "*" make 1536 bytes from 0x8C00, that is byte 35840, and the last block ends at
    // 0xFA000 = 1,024,000, the image's 2000 sectors.
    struct Case {
        const char* name;
        const char* map;      // nullptr: no map beside the image
        QString warning;      // empty: none
    } cases[] = {
        {"no map", nullptr, {}},
        {"every sector copied", "0x0 +\n0x0 0xFA000 +\n", {}},
        {"sectors not copied", "0x0 +\n0x0 0x8C00 +\n0x8C00 0x400 -\n0x9000 0x200 *\n0x9200 0xF0E00 +\n",
         "The image lacks sectors its source could not give (1536 bytes from byte 35840 on, as its map disk.img.map "
         "says): the restore writes zeros there."},
        {"no map at all", "# a note, no mapfile\n",
         "The map disk.img.map beside the image cannot be read: the image may lack sectors its source could not give."},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.addDisk("sda", "Large", 3000 * kSector);
        test::TempDir images;
        const std::string imagePath = images.file("disk.img");
        std::string image(4, '\0');
        const std::uint32_t word = engine::kImageHeaderRaw;
        std::memcpy(image.data(), &word, 4);
        test::writeFileBytes(imagePath, image + std::string(2000 * kSector, 'i'));
        // The map is written beside the image under the image's name plus ".map".
        if (c.map != nullptr) test::writeFileBytes(imagePath + ".map", c.map);

        auto* page = f.open<CRestoreImage>(kShowRestorePage);
        QVERIFY2(page != nullptr, c.name);
        page->chooseImageFile = [&] { return QString::fromStdString(imagePath); };
        QSignalSpy done(page, &pages::SelectionPage::backgroundWorkDone);
        f.press(page->browseButton());
        QVERIFY2(done.count() == 1 || done.wait(), c.name);
        f.tick(page->diskListControl(), 0);
        SeenConfirmation seen;
        answerConfirmation(seen, false);
        f.press(page->restoreButton());
        QCOMPARE(seen.shown, 1);
        // An empty QString means the confirmation showed no warning at all.
        QCOMPARE(seen.useWarnings, c.warning);
        QVERIFY2(!f.job.destinationHandle, c.name);  // declined: nothing opened
    }
}

void PagesTest::restorePageDeviceChangeKeepsOnlyADiskStillThere() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    test::TempDir images;
    // Four leading bytes, then one sector of 'x'.
    test::writeFileBytes(images.file("x.img"), std::string("\xf2\x2b\0\0", 4) + std::string(kSector, 'x'));
    auto* page = f.open<CRestoreImage>(kShowRestorePage);
    QVERIFY(page != nullptr);
    page->chooseImageFile = [&] { return QString::fromStdString(images.file("x.img")); };
    f.press(page->browseButton());
    // The image is read in the background, so the test polls until the disk list is enabled.
    QTRY_VERIFY(page->diskListControl()->isEnabled());
    f.tick(page->diskListControl(), 0);
    QVERIFY(page->restoreButton()->isEnabled());
    QSignalSpy filled(page, &pages::SelectionPage::listsFilled);
    // A new disk arrives; the tick stays on Alpha, still Drive# 0.
    f.addDisk("sdb", "Beta", 2000 * kSector);  // another disk arrives
    f.frame->relayDeviceChange();
    QVERIFY(filled.wait());
    QCOMPARE(ticked(page->diskListControl()), QStringList({"Drive# 0"}));
    QVERIFY(page->restoreButton()->isEnabled());

    // Alpha leaves: its tick goes and Restore is disabled, but the chosen image path is kept.
    f.facts.facts.erase(f.facts.facts.begin());  // the chosen disk leaves
    f.frame->relayDeviceChange();
    QVERIFY(filled.wait());
    QVERIFY(ticked(page->diskListControl()).isEmpty());
    QVERIFY(!page->restoreButton()->isEnabled());
    QCOMPARE(page->pathBox()->text(), QString::fromStdString(images.file("x.img")));
}

// A file without our header is restored as a plain image only once the user says so, asked once
// per choice; a packed one is known by its content and never asked about. The page plans what
// vesk-cli plans for the same file.
void PagesTest::restorePageSaysWhichImageItFoundAndAsksOnceForAPlainOne() {
    Fixture f;
    f.addDisk("sdb", "Large", 3000 * kSector);
    test::TempDir images;
    // 2000 sectors of 'p' with no header at the front.
    test::writeFileBytes(images.file("disk.bin"), std::string(2000 * kSector, 'p'));
    // gzip runs through sh to write the packed copy; QProcess::execute returns the exit code,
    // checked to be 0.
    QCOMPARE(QProcess::execute("sh", {"-c", QString::fromStdString("gzip -c '" + images.file("disk.bin") + "' > '" +
                                                                  images.file("disk.img.gz") + "'")}),
             0);
    auto* page = f.open<CRestoreImage>(kShowRestorePage);
    QVERIFY(page != nullptr);
    int asked = 0;
    bool answer = false;
    // Stands in for the plain-image question: it counts the calls and gives the answer set below.
    const auto askPlain = [&] {
        ++asked;
        return answer;
    };
    page->confirmPlainImage = askPlain;
    // The name is captured by value because the file chooser is kept by the page after choose()
    // returns.
    auto choose = [&](CRestoreImage* on, const std::string& name) {
        on->chooseImageFile = [&images, name] { return QString::fromStdString(images.file(name)); };
        QSignalSpy done(on, &pages::SelectionPage::backgroundWorkDone);
        f.press(on->browseButton());
        QVERIFY(done.count() == 1 || done.wait());
    };
    SeenConfirmation seen;

    // Declined: asked once; the restore is refused with a message before any confirmation, as the
    // later count of one confirmation shows.
    choose(page, "disk.bin");
    QCOMPARE(asked, 1);
    QCOMPARE(page->kindText()->text(), QStringLiteral("Not an image of this program."));
    f.tick(page->diskListControl(), 0);
    answerConfirmation(seen, true);
    f.press(page->restoreButton());
    QCOMPARE(f.messages, QStringList({"|This file is not an image of this program."}));
    QVERIFY(!f.job.destinationHandle);

    answer = true;
    // The same file chosen again is asked about again: the answer is kept per choice, not per
    // file.
    choose(page, "disk.bin");
    QCOMPARE(asked, 2);
    QCOMPARE(page->kindText()->text(), QStringLiteral("A plain disk image, restored as it is."));
    // The tick made before the second choice still holds.
    f.press(page->restoreButton());
    QCOMPARE(seen.shown, 1);
    QVERIFY(f.job.sourceHandle && f.job.destinationHandle);
    QCOMPARE(f.job.shape.image, engine::ImageKind::Plain);
    // The CLI plans the same file with its plain option, and the page's job must match that plan.
    cli::CliOptions options;
    options.command = cli::Command::Restore;
    options.source = images.file("disk.bin");
    options.destination = f.disksRoot.file("sdb");
    options.plain = true;
    cli::CliPlan planned = cli::planJob(options);
    QVERIFY(planned.plan);
    engine::TransferJob cli;
    engine::applyPlan(*planned.plan, {}, cli);
    compareWithCli(f.job, cli);
    // The handles are dropped so the checks on the packed page's run see only what that run
    // opened.
    f.job.sourceHandle.reset();
    f.job.destinationHandle.reset();

    auto* packed = f.open<CRestoreImage>(kShowRestorePage);
    QVERIFY(packed != nullptr);
    // The earlier page is gone once another is opened: its question is not taken from it.
    packed->confirmPlainImage = askPlain;
    choose(packed, "disk.img.gz");
    // Still two: the gzip file is known by its content and no question is asked.
    QCOMPARE(asked, 2);
    QCOMPARE(packed->kindText()->text(), QStringLiteral("A plain disk image packed with gzip."));
    f.tick(packed->diskListControl(), 0);
    answerConfirmation(seen, true);
    f.press(packed->restoreButton());
    QCOMPARE(seen.shown, 2);
    QVERIFY(f.job.sourceHandle && f.job.destinationHandle);
    QCOMPARE(f.job.shape.packing, streams::Packing::Gzip);
}

void PagesTest::workAskedForWhileDisksAreGatheredWaitsItsTurn() {
    HeldDiskFacts held;  // outlives the page that asks it
    Fixture f;
    held.facts = {test::fact("/dev/sda", "Alpha", "S1", 1000 * kSector)};
    f.context.diskFacts = &held;
    test::TempDir images;
    test::writeFileBytes(images.file("x.img"), std::string("\xf2\x2b\0\0", 4) + std::string(kSector, 'x'));
    // With the release given up front, the first enumeration, the page's own, does not wait.
    held.release.release();  // the page's own enumeration answers at once
    auto* page = f.open<CRestoreImage>(kShowRestorePage);
    QVERIFY(page != nullptr);
    // One enumeration so far, made when the page opened.
    QCOMPARE(held.calls.load(), 1);

    // A device change is being handled while the user chooses an image and more changes arrive.
    f.frame->relayDeviceChange();
    QTRY_COMPARE(held.calls.load(), 2);
    page->chooseImageFile = [&] { return QString::fromStdString(images.file("x.img")); };
    // The image is asked for while the refresh is still held, so its reading waits behind it and
    // the path stays empty.
    f.press(page->browseButton());
    // Two more changes arrive while busy; they are answered by one further refresh, not two.
    f.frame->relayDeviceChange();
    f.frame->relayDeviceChange();
    QVERIFY(page->pathBox()->text().isEmpty());
    QSignalSpy done(page, &pages::SelectionPage::backgroundWorkDone);
    // The refresh finishes, then the image is read: two background results.
    held.release.release();
    QTRY_COMPARE(done.count(), 2);  // the refresh, then the image
    QCOMPARE(page->pathBox()->text(), QString::fromStdString(images.file("x.img")));
    QTRY_COMPARE(held.calls.load(), 3);  // one more refresh for the changes that waited
    // The refresh for the waiting changes may finish; no fourth one follows.
    held.release.release();
    QTRY_VERIFY(!page->busy());
    QCOMPARE(held.calls.load(), 3);
    QVERIFY(f.frame->isEnabled());
    QVERIFY(!page->pleaseWaitWindow()->isVisible());
    f.context.diskFacts = &f.facts;
}

void PagesTest::confirmationAnswersAsAskedAndFallsBackToTheProductName() {
    Fixture f;
    f.job.operationKind = engine::OperationKind::Image;
    {
        CDisplayInfo dialog(f.job, f.languageState.texts());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Vesk Plenmar"));
        // Only an image's confirmation has a format box.
        QVERIFY(dialog.formatBox() != nullptr && !dialog.formatBox()->isHidden());
        // A format chosen and then rejected: choices() reports no compression.
        dialog.formatBox()->setCurrentIndex(pages::RunChoiceControls::Compressed);
        dialog.reject();  // Escape or the close box
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.choices().compress);  // a cancelled confirmation asks for nothing
    }
    {
        CDisplayInfo dialog(f.job, f.languageState.texts());
        dialog.show();
        // Escape rejects the shown dialog; in the next one Return accepts, and the compressed
        // format chosen reaches the choices.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        CDisplayInfo again(f.job, f.languageState.texts());
        again.show();
        again.formatBox()->setCurrentIndex(pages::RunChoiceControls::Compressed);
        QTest::keyClick(&again, Qt::Key_Return);
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QVERIFY(again.choices().compress);
    }
    // Clone and restore have no format box, so their accepted choices ask for neither compression
    // nor a plain image.
    for (engine::OperationKind other : {engine::OperationKind::Clone, engine::OperationKind::Restore}) {
        f.job.operationKind = other;
        CDisplayInfo dialog(f.job, f.languageState.texts());
        QVERIFY(dialog.formatBox() == nullptr);  // not offered: nothing can ask for a format
        dialog.accept();
        QVERIFY(!dialog.choices().compress);
        QVERIFY(!dialog.choices().plain);
    }
    // Every operation offers the verification, off until ticked; each confirmation decides anew.
    for (engine::OperationKind kind :
         {engine::OperationKind::Clone, engine::OperationKind::Image, engine::OperationKind::Restore}) {
        f.job.operationKind = kind;
        f.job.verifyAfterWriting = true;  // left over from the run before
        CDisplayInfo plain(f.job, f.languageState.texts());
        QVERIFY(!plain.verifyBox()->isHidden());
        QCOMPARE(plain.verifyBox()->text(), QStringLiteral("Verify after writing"));
        // The box starts unticked although the job still says verify.
        QVERIFY(!plain.verifyBox()->isChecked());
        plain.accept();
        QVERIFY(!plain.choices().verify);
        CDisplayInfo ticked(f.job, f.languageState.texts());
        ticked.verifyBox()->setChecked(true);
        ticked.accept();
        QVERIFY(ticked.choices().verify);
        QVERIFY(f.job.verifyAfterWriting);  // the confirmation leaves the job to the plan
    }
    // Every choice fits its row whole in every language, rows one under the other: see
    // confirmationChoicesReachTheRunAndFitInEveryLanguage.
    // A language file without a caption gives the product's name.
    test::TempDir bare;
    // The ini's one section has an empty caption, so the title falls back to the product's name,
    // while the proceed caption "Go" is taken as written.
    test::writeFileBytes(bare.file("Bare.ini"), "[Vesk Trevane]\nIDS_CAPTION=\nIDS_PROCEED=Go\n");
    CDisplayInfo bareDialog(f.job, config::Texts(bare.file("Bare.ini")));
    QCOMPARE(bareDialog.windowTitle(), QStringLiteral("Vesk Plenmar"));
    QCOMPARE(bareDialog.proceedButton()->caption(), QStringLiteral("Go"));
}

void PagesTest::confirmationShowsTheDestinationsUseInRedAboveItsButtons() {
    // Two warnings about the destination's use, each a text key, its section and named values to
    // fill in.
    const std::vector<engine::MessageText> warnings = {
        {"IDS_WARN_SYSTEM", config::kProductSection, {}, {{"system", "/, /dev/sdb3"}}},
        {"IDS_WARN_MOUNTED", config::kProductSection, {}, {{"mounts", "/, /home"}}},
    };
    struct Case {
        const char* locale;
        std::uint16_t language;
        QStringList lines;
    } cases[] = {
        {"en-US", 0x0409,
         {"The running system stands on the destination disk (/, /dev/sdb3). Writing it would destroy the system in use.",
          "File systems on the destination disk are mounted at /, /home. The disk is not written while they are "
          "mounted: unmount them first."}},
        {"de-DE", 0x0407,
         {"Das laufende System liegt auf dem Zieldatenträger (/, /dev/sdb3). Ihn zu beschreiben würde das laufende "
          "System zerstören.",
          "Dateisysteme des Zieldatenträgers sind eingebunden unter /, /home. Solange sie eingebunden sind, wird der "
          "Datenträger nicht beschrieben: Hängen Sie sie zuerst aus."}},
    };
    for (const Case& c : cases) {
        Fixture f(c.locale, c.language);
        f.job.operationKind = engine::OperationKind::Clone;
        CDisplayInfo plain(f.job, f.languageState.texts());
        // Without warnings the dialog has no warning label.
        QVERIFY(plain.useWarnings() == nullptr);
        CDisplayInfo dialog(f.job, f.languageState.texts(), warnings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLabel* shown = dialog.useWarnings();
        QVERIFY(shown != nullptr && shown->isVisible());
        // The label holds U+2060 word joiners; they are removed before the text is split into
        // lines and compared.
        QCOMPARE(shown->text().remove(QChar(0x2060)).split('\n'), c.lines);
        // The warnings are drawn in red, 225, 0, 0.
        QCOMPARE(shown->palette().color(QPalette::WindowText), QColor(225, 0, 0));
        // Every line is seen: below the tables, above the buttons, which the dialog moved down.
        QVERIFY(shown->geometry().top() > dialog.destinationTable()->geometry().bottom());
        QVERIFY(shown->geometry().bottom() < dialog.proceedButton()->geometry().top());
        QVERIFY(shown->height() >= shown->heightForWidth(shown->width()));
        // The dialog grows by exactly the label's height, and the buttons move down with it.
        QCOMPARE(dialog.height(), plain.height() + shown->height());
        QVERIFY(dialog.rect().contains(dialog.proceedButton()->geometry()));
        // One picture per locale, named by the locale's first two letters.
        saveScreenshot(&dialog, QStringLiteral("confirm-in-use-") + QString::fromLatin1(c.locale).left(2) + ".png");
    }

    // Wrapped lines never break a mount point.
    Fixture f;
    f.job.operationKind = engine::OperationKind::Clone;
    const QString mounts = "/, /media/backup-disk-of-the-office/first-partition, /mnt/usb-stick";
    CDisplayInfo dialog(f.job, f.languageState.texts(),
                        {{"IDS_WARN_MOUNTED", config::kProductSection, {}, {{"mounts", mounts.toStdString()}}}});
    QLabel* shown = dialog.useWarnings();
    QTextLayout layout(shown->text(), shown->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(shown->width());
        lines << shown->text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060));
    }
    layout.endLayout();
    // The text must wrap at all, or a single line would hold every path trivially.
    QVERIFY(lines.size() > 1);
    for (const QString& path : mounts.split(", "))
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(path); }),
                 qPrintable(lines.join('|')));
}

namespace {

// What a confirmation's choices were set to, and what the run is to be asked for.
struct ChoiceCase {
    // One operation with the choices set in its dialog and the RunChoices expected when it is
    // accepted.
    engine::OperationKind operation;
    int format;  // a RunChoiceControls::Format, or -1 where none is offered
    bool verify, hash, usedOnly;
    // The compress, verify, plain, hash and usedOnly values the accepted dialog must report.
    engine::RunChoices expected;
};

// The format is set only where the case gives one, and used space only where the dialog has that
// box, which a restore lacks.
void setChoices(CDisplayInfo& dialog, const ChoiceCase& c) {
    if (c.format >= 0) dialog.formatBox()->setCurrentIndex(c.format);
    dialog.verifyBox()->setChecked(c.verify);
    dialog.hashBox()->setChecked(c.hash);
    if (dialog.usedOnlyBox() != nullptr) dialog.usedOnlyBox()->setChecked(c.usedOnly);
}

// Compares the five choices field by field.
bool sameChoices(const engine::RunChoices& a, const engine::RunChoices& b) {
    return a.compress == b.compress && a.verify == b.verify && a.plain == b.plain && a.hash == b.hash &&
           a.usedOnly == b.usedOnly;
}

// Spells out the five choices for a failure message.
QString describe(const engine::RunChoices& c) {
    return QStringLiteral("compress %1 verify %2 plain %3 hash %4 usedOnly %5")
        .arg(c.compress).arg(c.verify).arg(c.plain).arg(c.hash).arg(c.usedOnly);
}

}  // namespace

// Each case sets the dialog's controls, accepts, and checks what choices() reports; a Plain format
// asks for plain and not compress, a Compressed one for compress.
void PagesTest::confirmationChoicesReachTheRun() {
    using engine::OperationKind;
    using Format = pages::RunChoiceControls::Format;
    //                operation            format             verify hash   usedOnly  compress verify plain  hash   usedOnly
    const ChoiceCase cases[] = {
        {OperationKind::Image, Format::Raw, false, false, false, {false, false, false, false, false}},
        {OperationKind::Image, Format::Compressed, false, false, false, {true, false, false, false, false}},
        {OperationKind::Image, Format::Plain, false, true, false, {false, false, true, true, false}},
        {OperationKind::Image, Format::Compressed, true, true, true, {true, true, false, true, true}},
        {OperationKind::Clone, -1, false, false, true, {false, false, false, false, true}},
        {OperationKind::Clone, -1, true, true, false, {false, true, false, true, false}},
        {OperationKind::Restore, -1, false, true, false, {false, false, false, true, false}},
        {OperationKind::Restore, -1, true, false, false, {false, true, false, false, false}},
    };
    {
        // Through the image page: what the dialog gave is what the page hands on to the plan.
        Fixture g;
        g.addDisk("sda", "Alpha", 1000 * kSector);
        test::TempDir images;
        auto* page = g.open<CDriveImage>(kShowImagePage);
        QVERIFY(page != nullptr);
        page->chooseSavePath = [&] { return QString::fromStdString(images.file("disk.img")); };
        g.tick(page->sourceList(), 0);
        g.press(page->browseButton());
        std::optional<engine::RunChoices> handedOn;
        // The page's own confirmation is kept and called from the wrapper, so the real dialog
        // opens and what it returns is recorded on its way to the plan.
        const auto askUser = page->confirmJob;
        page->confirmJob = [&](const std::vector<engine::MessageText>& warnings) {
            handedOn = askUser(warnings);
            return handedOn;
        };
        int answered = 0;
        // The dialog blocks the start, so a timer checks every 5 ms for the modal confirmation; it
        // stops itself before answering, so it answers once.
        QTimer answer;
        answer.setInterval(5);
        connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CDisplayInfo*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            answer.stop();
            ++answered;
            // Plain format with verify, hash and used space all ticked must reach the page as
            // compress false and the other four true.
            setChoices(*dialog, {OperationKind::Image, Format::Plain, true, true, true, {}});
            QTest::mouseClick(dialog->proceedButton(), Qt::LeftButton);
        });
        answer.start();
        g.press(page->startButton());
        QCOMPARE(g.messages, QStringList());
        QCOMPARE(answered, 1);
        QVERIFY(handedOn.has_value());
        QVERIFY2(sameChoices(*handedOn, {false, true, true, true, true}), qPrintable(describe(*handedOn)));
    }
    Fixture f;
    for (const ChoiceCase& c : cases) {
        f.job.operationKind = c.operation;
        CDisplayInfo dialog(f.job, f.languageState.texts());
        // What each operation offers: a format only for an image, the used space not for a restore.
        QCOMPARE(dialog.formatBox() != nullptr, c.operation == OperationKind::Image);
        QCOMPARE(dialog.usedOnlyBox() != nullptr, c.operation != OperationKind::Restore);
        QCOMPARE(dialog.cloneNote() != nullptr, c.operation == OperationKind::Clone);
        // Off by default; an image is raw with our header unless the user chooses otherwise.
        if (dialog.formatBox() != nullptr) QCOMPARE(dialog.formatBox()->currentIndex(), int(Format::Raw));
        QVERIFY(!dialog.hashBox()->isChecked());
        if (dialog.usedOnlyBox() != nullptr) QVERIFY(!dialog.usedOnlyBox()->isChecked());
        setChoices(dialog, c);
        dialog.accept();
        QVERIFY2(sameChoices(dialog.choices(), c.expected), qPrintable(describe(dialog.choices())));
        // A cancelled confirmation asks for nothing, whatever was set.
        CDisplayInfo cancelled(f.job, f.languageState.texts());
        setChoices(cancelled, c);
        cancelled.reject();
        QVERIFY(sameChoices(cancelled.choices(), {}));
    }

    // A used-space clone says, while it is asked for, that free blocks are not written.
    f.job.operationKind = OperationKind::Clone;
    CDisplayInfo clone(f.job, f.languageState.texts());
    clone.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clone));
    QVERIFY(!clone.cloneNote()->isVisible());
    clone.usedOnlyBox()->setChecked(true);
    QVERIFY(clone.cloneNote()->isVisible());
    QVERIFY(clone.cloneNote()->text().contains("does not write free blocks"));
    const QRect proceedBefore = clone.proceedButton()->geometry();
    clone.usedOnlyBox()->setChecked(false);
    QVERIFY(!clone.cloneNote()->isVisible());
    QCOMPARE(clone.proceedButton()->geometry(), proceedBefore);  // its room is kept: nothing moves

}

void PagesTest::confirmationChoicesFitAndAreReachedByKeyboardInEveryLanguage() {
    using engine::OperationKind;
    for (const char* language : {"English", "German", "French", "Spanish", "Italian", "Portuguese"}) {
        // Each language file is read from the source tree's resources.
        const config::Texts texts(std::string(VESK_SOURCE_DIR) + "/resources/Lang/" + language + ".ini");
        for (OperationKind kind : {OperationKind::Image, OperationKind::Clone, OperationKind::Restore}) {
            Fixture f;
            f.job.operationKind = kind;
            // A mount warning is passed so the warning label exists and its place can be checked.
            CDisplayInfo dialog(f.job, texts, {{"IDS_WARN_MOUNTED", config::kProductSection, {}, {{"mounts", "/media/stick"}}}});
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            // Ticking used space makes the clone's note show, so its place is checked too.
            if (dialog.usedOnlyBox() != nullptr) dialog.usedOnlyBox()->setChecked(true);  // the clone's note shows
            const QString where = QString::fromLatin1(language) + " " + QString::number(static_cast<int>(kind));
            // Each choice whole on its row, the rows one under the other between the warning and the
            // warnings of the destination's use, all of it inside the dialog.
            QList<QWidget*> rows;
            if (dialog.formatBox() != nullptr) rows << dialog.formatBox();
            rows << dialog.verifyBox() << dialog.hashBox();
            if (dialog.usedOnlyBox() != nullptr) rows << dialog.usedOnlyBox();
            if (dialog.cloneNote() != nullptr) rows << dialog.cloneNote();
            // The rows must start below the label named 111254, each below the one before.
            int below = dialog.findChild<QLabel*>("111254")->geometry().bottom();
            for (QWidget* row : rows) {
                // The clone's note is left out of the width check because it wraps; its height is
                // checked below instead.
                QVERIFY2(row->sizeHint().width() <= row->width() || row == dialog.cloneNote(), qPrintable(where + ": " + row->objectName()));
                QVERIFY2(row->geometry().top() > below, qPrintable(where + ": " + row->objectName()));
                QVERIFY2(row->geometry().right() < dialog.width(), qPrintable(where));
                below = row->geometry().bottom();
            }
            if (auto* note = dialog.cloneNote()) QVERIFY2(note->height() >= note->heightForWidth(note->width()), qPrintable(where));
            if (auto* format = dialog.formatBox()) {
                // The format's list keeps the dialog's face: its longest entry is short enough.
                QCOMPARE(format->font().pointSize(), dialog.hashBox()->font().pointSize());
                const QFontMetrics metrics(format->font());
                for (int i = 0; i < format->count(); ++i)
                    QVERIFY2(metrics.horizontalAdvance(format->itemText(i)) < format->width() - 20, qPrintable(where + ": " + format->itemText(i)));
                // The widget 8 pixels left of the format box, at its middle height, must be its
                // label, with the box as its buddy.
                auto* label = qobject_cast<QLabel*>(dialog.childAt(format->x() - 8, format->y() + format->height() / 2));
                QVERIFY2(label != nullptr && label->buddy() == format, qPrintable(where));
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(where));
            }
            QVERIFY(dialog.useWarnings()->geometry().top() > below);
            QVERIFY(dialog.useWarnings()->geometry().bottom() < dialog.proceedButton()->geometry().top());

            // Tab reaches every choice, each with a name a screen reader says.
            QSet<QWidget*> reached;
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            dialog.sourceTable()->setFocus();
            // Twenty Tab presses from the source table, collecting every widget that gets the
            // focus on the way.
            for (int i = 0; i < 20; ++i) {
                QWidget* focused = QApplication::focusWidget();
                QVERIFY2(focused != nullptr, qPrintable(where));
                QTest::keyClick(focused, Qt::Key_Tab);
                reached << QApplication::focusWidget();
            }
            // Each choice but the clone's note must have been reached, carry an accessible name
            // and be enabled.
            for (QWidget* row : rows) {
                if (row == dialog.cloneNote()) continue;
                QVERIFY2(reached.contains(row), qPrintable(where + ": " + row->objectName()));
                QVERIFY2(!row->accessibleName().isEmpty(), qPrintable(where + ": " + row->objectName()));
                QVERIFY2(row->isEnabled(), qPrintable(where + ": " + row->objectName()));
            }
            const char* operation = kind == OperationKind::Image ? "image" : kind == OperationKind::Clone ? "clone" : "restore";
            saveScreenshot(&dialog, QStringLiteral("confirm-choices-%1-%2.png").arg(operation, QString::fromLatin1(language).left(2)));
        }
    }
    // Space ticks the box that has the focus.
    Fixture f;
    f.job.operationKind = OperationKind::Clone;
    CDisplayInfo dialog(f.job, f.languageState.texts());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.hashBox()->setFocus();
    // Space on the focused hash box ticks it.
    QTest::keyClick(dialog.hashBox(), Qt::Key_Space);
    QVERIFY(dialog.hashBox()->isChecked());
}

void PagesTest::aDiskThatChangedIsNotOpenedAndTheListIsReadAgain() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    f.addDisk("sdb", "Beta", 2000 * kSector);
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    const QString changed = QStringLiteral(
        "|The disk Drive# 1 (Beta) has changed since the list was made. The list is read again; choose the disks again.");

    // Another stick took the name before the proceed: no confirmation, nothing opened.
    f.tick(page->sourceList(), 0);
    f.tick(page->destinationList(), 0);
    // Beta's serial changes after the ticks, before Proceed: the page refuses, shows no
    // confirmation and reads the list again.
    f.facts.facts[1] = test::fact("/dev/sdb", "Beta", "S-other", 2000 * kSector);
    QSignalSpy filled(page, &pages::SelectionPage::listsFilled);
    SeenConfirmation seen;
    answerConfirmation(seen, false);  // counted should it open
    f.press(page->proceedButton());
    QCOMPARE(f.messages, QStringList({changed}));
    QCOMPARE(seen.shown, 0);
    QVERIFY(!f.job.sourceHandle && !f.job.destinationHandle);
    QVERIFY(filled.count() == 1 || filled.wait());
    // Row 1, column 3 is the serial, now the new one.
    QCOMPARE(page->sourceList()->rowText(1, 3), QStringLiteral("S-other"));
    QVERIFY(ticked(page->sourceList()).isEmpty());
    QVERIFY(!page->proceedButton()->isEnabled());

    // The same while the confirmation is open: its yes opens nothing.
    f.messages.clear();
    f.tick(page->sourceList(), 0);
    f.tick(page->destinationList(), 0);
    int confirmations = 0;
    // Here the disk changes while the confirmation is open: it grows to 3000 sectors, and the
    // confirmation still answers proceed with default choices.
    page->confirmJob = [&](const std::vector<engine::MessageText>&) {
        ++confirmations;
        f.facts.facts[1] = test::fact("/dev/sdb", "Beta", "S-other", 3000 * kSector);
        return engine::RunChoices{};
    };
    f.press(page->proceedButton());
    QCOMPARE(confirmations, 1);
    QCOMPARE(f.messages, QStringList({changed}));
    QVERIFY(!f.job.sourceHandle && !f.job.destinationHandle);
    QVERIFY(!f.navigations.contains(kShowProcessPage));
    // The count is cumulative: the second re-read of the lists.
    QVERIFY(filled.count() == 2 || filled.wait());
    QCOMPARE(page->sourceList()->rowText(1, 4), QStringLiteral("3000"));

    // Unchanged disks go on to the process page.
    f.messages.clear();
    // The lists now match the disks, so a third attempt goes through, with a second confirmation.
    f.tick(page->sourceList(), 0);
    f.tick(page->destinationList(), 0);
    f.press(page->proceedButton());
    QCOMPARE(confirmations, 2);
    QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join('\n')));
    QCOMPARE(f.navigations.last(), kShowProcessPage);
}

void PagesTest::aLanguageSwitchRemakesThePageInTheNewLanguage() {
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    QMenu* menu = page->buildHelpMenu();
    QCOMPARE(menu->actions().last()->text(), QStringLiteral("Language"));
    QMenu* languages = menu->actions().last()->menu();
    QVERIFY(languages != nullptr);
    // The second entry of the language submenu.
    languages->actions()[1]->trigger();  // German
    // The page is made anew, not relabelled, so the current page is a different object that
    // gathers its disks again.
    auto* remade = qobject_cast<CDriveCopy*>(f.frame->currentPage());
    QVERIFY(remade != nullptr);
    QVERIFY(remade != page);
    QTRY_VERIFY(!remade->busy());
    // The label named 111211 now carries the German text.
    QCOMPARE(remade->findChild<QLabel*>("111211")->text(), QStringLiteral("Quelldatenträger"));
    QCOMPARE(remade->proceedButton()->caption(), QStringLiteral("Klonen"));
    QCOMPARE(remade->sourceList()->rowCount(), 1);
    QMenu* german = remade->buildHelpMenu();
    QCOMPARE(german->actions().last()->text(), QStringLiteral("Sprache"));
    // Qt's own texts (the cancel question's buttons, the file dialogs) follow, and go back.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Save"), QStringLiteral("S&peichern"));
    // French is the third entry; the first, triggered after it, brings the English texts back.
    german->actions().last()->menu()->actions()[2]->trigger();  // French
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Oui"));
    static_cast<CDriveCopy*>(f.frame->currentPage())->buildHelpMenu()->actions().last()->menu()->actions()[0]->trigger();
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
}

void PagesTest::everyControlAScreenReaderMeetsHasAName() {
    Fixture f("de-DE", 0x0407);
    f.addDisk("sda", "Alpha", 1000 * kSector);
    f.addDisk("sdb", "Beta", 2000 * kSector);
    // Looks a key up in the German language file, so the names are compared with what the page was
    // given.
    auto german = [&](const char* key) { return QString::fromStdString(f.languageState.texts().get(key)); };

    f.frame->handleCommand(kShowHomePage);
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    AccessibleWalk home = walkAccessible(f.frame.get());
    QVERIFY2(home.unnamed.isEmpty(), qPrintable(home.unnamed.join('\n')));
    for (const char* key : {"IDS_BOLD_CLONE", "IDS_CLONE_DES", "IDS_BOLD_IMAGE", "IDS_IMAGE_DES", "IDS_BOLD_RESTORE",
                            "IDS_RESTORE_DES", "IDS_DRIVE_IMAGE_PRO"})
        QVERIFY2(home.names.contains(german(key)), key);

    auto* clone = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(clone != nullptr);
    // A source is ticked so the destination list holds rows whose names are walked too.
    f.tick(clone->sourceList(), 0);
    AccessibleWalk cloneWalk = walkAccessible(f.frame.get());
    QVERIFY2(cloneWalk.unnamed.isEmpty(), qPrintable(cloneWalk.unnamed.join('\n')));
    for (const char* key : {"IDS_SOURCE_DRIVE", "IDS_DEST_DRIVE", "IDS_BACK", "IDS_DRIVE_IMAGE_PRO", "IDS_COPY"})
        QVERIFY2(cloneWalk.names.contains(german(key)), key);
    QVERIFY(cloneWalk.names.contains("Drive# 1"));

    for (quint32 command : {kShowImagePage, kShowRestorePage}) {
        // Image and restore pages in turn, each opened in place of the page before.
        QVERIFY(f.open<pages::SelectionPage>(command) != nullptr);
        AccessibleWalk walk = walkAccessible(f.frame.get());
        QVERIFY2(walk.unnamed.isEmpty(), qPrintable(walk.unnamed.join('\n')));
        QVERIFY(walk.names.contains(german("IDS_BACK")));
    }
}

void PagesTest::manyDisksADialogAndARefreshLeaveThePageClean() {
    Fixture f;
    // Nine disks, sda to si, with models "A-disk" to "I-disk"; subtracting 32 turns the lower-case
    // ASCII letter into upper case.
    for (char letter = 'a'; letter < 'a' + 9; ++letter)
        f.addDisk(std::string("sd") + letter, std::string(1, static_cast<char>(letter - 32)) + "-disk", 1000 * kSector);
    auto* image = f.open<CDriveImage>(kShowImagePage);
    QVERIFY(image != nullptr);

    // More disks than rows: one scroll bar, and the last column in view.
    CXListCtrl* list = image->sourceList();
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // The last column, index 4, ends inside the viewport.
    QVERIFY(list->header()->sectionViewportPosition(4) + list->header()->sectionSize(4) <= list->viewport()->width());

    // The pointer goes from Browse to the file dialog: the button does not keep its hover look.
    test::TempDir images;
    image->chooseSavePath = [&] { return QString::fromStdString(images.file("a.img")); };
    f.tick(list, 0);
    CXCmdBtn* browse = image->browseButton();
    // The pointer is put over the centre of Browse, which must take on its hover look before the
    // press.
    QTest::mouseMove(f.frame->windowHandle(), browse->mapTo(f.frame.get(), browse->rect().center()));
    QTRY_VERIFY(browse->hovering());
    f.press(browse);
    QVERIFY(!browse->hovering());

    // After a refresh the focus may land on the logo: its rectangle stays above the page's title.
    QSignalSpy filled(image, &pages::SelectionPage::listsFilled);
    f.frame->relayDeviceChange();
    QVERIFY(filled.wait());
    CXCmdBtn* logo = image->button(shell::kLogoButton);
    logo->setFocus();
    // The focus frame is mapped into the page's coordinates to compare it with the page's title
    // band and title.
    const QRect focus(logo->mapTo(image, logo->focusFrame().topLeft()), logo->focusFrame().size());
    QVERIFY(!focus.intersects(pages::selection::kTitleBand));
    QVERIFY(focus.bottom() < pages::selection::kPageTitle.y());
}

void PagesTest::everyPageAndStateInEveryLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("language");
    // Each row pairs a locale with the numeric language identifier the fixture is given with it.
    QTest::newRow("English") << "en-US" << 0x0409;
    QTest::newRow("German") << "de-DE" << 0x0407;
    QTest::newRow("French") << "fr-FR" << 0x040C;
    QTest::newRow("Spanish") << "es-ES" << 0x0C0A;
    QTest::newRow("Italian") << "it-IT" << 0x0410;
    QTest::newRow("Portuguese") << "pt-PT" << 0x0816;
}

void PagesTest::everyPageAndStateInEveryLanguage() {
    QFETCH(QString, locale);
    QFETCH(int, language);
    const QString tag = locale.left(2);
    // Every page and choice is saved as a picture; each confirmation is declined, so nothing runs
    // and seen.shown counts one per page.
    Fixture f(locale.toLatin1().constData(), static_cast<std::uint16_t>(language));
    f.addDisk("sda", "Samsung SSD 870 EVO 500GB", 1000 * kSector);
    f.addDisk("sdb", "WDC WD20EZRZ-00Z5HB0", 4000 * kSector);
    f.addDisk("sdc", "SanDisk Cruzer Blade", 2000 * kSector);
    test::TempDir images;

    f.frame->handleCommand(kShowHomePage);
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    saveScreenshot(f.frame.get(), "home-" + tag + ".png");

    auto* clone = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(clone != nullptr);
    saveScreenshot(f.frame.get(), "clone-start-" + tag + ".png");
    f.tick(clone->sourceList(), 0);
    f.tick(clone->destinationList(), 1);
    saveScreenshot(f.frame.get(), "clone-chosen-" + tag + ".png");
    SeenConfirmation seen;
    answerConfirmation(seen, false, false, "confirm-clone-" + tag + ".png");
    f.press(clone->proceedButton());
    QCOMPARE(seen.shown, 1);

    auto* image = f.open<CDriveImage>(kShowImagePage);
    QVERIFY(image != nullptr);
    saveScreenshot(f.frame.get(), "image-start-" + tag + ".png");
    image->chooseSavePath = [&] { return QString::fromStdString(images.file("backup.img")); };
    f.tick(image->sourceList(), 1);
    f.press(image->browseButton());
    saveScreenshot(f.frame.get(), "image-chosen-" + tag + ".png");
    answerConfirmation(seen, false, true, "confirm-image-" + tag + ".png");
    f.press(image->startButton());
    QCOMPARE(seen.shown, 2);

    test::writeFileBytes(images.file("disk.img"), std::string("\xf2\x2b\0\0", 4) + std::string(1500 * kSector, 'x'));
    // The map marks 0x200 bytes at 0x1000 as not copied, so the restore's confirmation shows its
    // warning in the picture; the blocks end at 0xBB800, the image's 1500 sectors.
    test::writeFileBytes(images.file("disk.img.map"), "0x0 +\n0x0 0x1000 +\n0x1000 0x200 -\n0x1200 0xBA600 +\n");
    auto* restore = f.open<CRestoreImage>(kShowRestorePage);
    QVERIFY(restore != nullptr);
    saveScreenshot(f.frame.get(), "restore-start-" + tag + ".png");
    restore->chooseImageFile = [&] { return QString::fromStdString(images.file("disk.img")); };
    f.press(restore->browseButton());
    QTRY_VERIFY(restore->diskListControl()->isEnabled());
    f.tick(restore->diskListControl(), 1);
    saveScreenshot(f.frame.get(), "restore-chosen-" + tag + ".png");
    answerConfirmation(seen, false, false, "confirm-restore-" + tag + ".png");
    f.press(restore->restoreButton());
    QCOMPARE(seen.shown, 3);
    // No confirmation had a button too narrow for its caption.
    QVERIFY2(seen.crampedButtons.isEmpty(), qPrintable(seen.crampedButtons.join("; ")));
    QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join('\n')));

    // The please-wait window, as it shows while the disks are gathered.
    saveScreenshot(restore->pleaseWaitWindow(), "please-wait-" + tag + ".png");
}

int main(int argc, char** argv) {
    // The pictures resource is registered before any widget loads an image from it.
    Q_INIT_RESOURCE(pictures);
    QApplication application(argc, argv);
    PagesTest test;
    // qExec runs the slots in order and returns the number of failed tests as the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "PagesTest.moc"
