// The main frame, the home page and the single-instance guard, offscreen.

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "config/Language.h"
#include "disks/DiskList.h"
#include "engine/TransferJob.h"
#include "shell/CBaseWndStep.h"
#include "shell/CMainfrm.h"
#include "shell/HomeLayout.h"
#include "shell/Navigation.h"
#include "shell/SingleInstance.h"
#include "shell/controls/CXCmdBtn.h"
#include "tests/support/TempDir.h"

using namespace vesk;
using namespace vesk::shell;

namespace {

// A page that stands in for the operation pages and remembers what reached it.
class TestPage : public Page {
public:
    // Keeps the command it was made for so tests can check which page the frame created.
    TestPage(CMainfrm& frame, quint32 command) : Page(frame), command(command) {}
    // Counts relayed device changes so a test can tell whether a change reached this page.
    void onDeviceChange() override { ++deviceChanges; }
    quint32 command;
    int deviceChanges = 0;
};

// A program folder with the shipped language files, and a frame over it.
struct Fixture {
    Fixture() {
        // The frame reads its texts from a Lang folder under the program directory, so the shipped
        // files are copied into the temporary one.
        std::filesystem::copy(std::string(VESK_SOURCE_DIR) + "/resources/Lang", dir.file("Lang"));
        language.programDirectory = dir.path();
        language.settingsFilePath = dir.file("Settings.INI");
        // The callback given here ignores what it is passed.
        config::ChooseStartLanguage(language, {0x0409, 0x0409, 6, "en-US"}, [](const std::string&, const std::string&) {});
        // The factory records every command it is asked for, returns no page for commands in
        // failing, a real home page for kShowHomePage and a TestPage for anything else.
        frame = std::make_unique<CMainfrm>(context, [this](quint32 command, CMainfrm& f) -> Page* {
            created.push_back(command);
            if (failing.contains(command)) return nullptr;
            if (command == kShowHomePage) return new CBaseWndStep(f);
            return new TestPage(f, command);
        });
        // Messages are recorded as "caption|text" so tests can compare them as plain strings.
        frame->showMessage = [this](const QString& text, const QString& caption) { messages << caption + "|" + text; };
        // Opened links are recorded and reported as opened.
        frame->openUrl = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
    }

    test::TempDir dir;
    engine::TransferJob job;
    config::LanguageState language;
    disks::DiskList diskList;
    // Declared after job, language and diskList so these exist before the context is built from
    // them.
    AppContext context{job, language, diskList};
    // Declared after context so the frame is made from an already built context.
    std::unique_ptr<CMainfrm> frame;
    QList<quint32> created;
    QSet<quint32> failing;
    QStringList messages;
    QStringList opened;
};

// A lock file as a crashed copy leaves it: Qt's own format, naming a process that no longer runs.
bool writeLockOfAGoneProcess(const QString& path) {
    // A QLockFile taken and released on a side file yields the content in the format Qt writes for
    // its locks.
    const QString model = path + ".model";
    QByteArray content;
    {
        QLockFile lock(model);
        if (!lock.tryLock(0)) return false;
        QFile file(model);
        if (!file.open(QIODevice::ReadOnly)) return false;
        content = file.readAll();
    }
    const pid_t child = ::fork();
    // The child exits at once and is reaped, so its process id names no running process.
    if (child == 0) ::_exit(0);
    if (child < 0 || ::waitpid(child, nullptr, 0) != child) return false;
    // The first line of Qt's lock content is the process id; it is replaced by the reaped child's.
    content.replace(0, content.indexOf('\n'), QByteArray::number(child));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void saveScreenshot(const QPixmap& picture, const QString& name) {
    QDir().mkpath(QStringLiteral(VESK_SCREENSHOT_DIR));
    // QVERIFY returns from the function on failure, which is why this helper returns void.
    QVERIFY(picture.save(QStringLiteral(VESK_SCREENSHOT_DIR "/") + name));
}

}  // namespace

class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void navigationCommandsMakeANewPageEachTime() {
        Fixture f;
        const quint32 commands[] = {kShowHomePage, kShowClonePage, kShowImagePage, kShowRestorePage,
                                    kShowProcessPage, kShowClonePage};
        QPointer<Page> previous;
        for (quint32 command : commands) {
            // Each command, the repeated kShowClonePage included, must create a page distinct from
            // the one before.
            QVERIFY(f.frame->handleCommand(command));
            QVERIFY(f.frame->currentPage() != nullptr);
            QVERIFY(f.frame->currentPage() != previous.data());
            // The home page is a CBaseWndStep, not a TestPage, so it has no command to compare.
            if (command != kShowHomePage)
                QCOMPARE(static_cast<TestPage*>(f.frame->currentPage())->command, command);
            previous = f.frame->currentPage();
        }
        QCOMPARE(f.created, QList<quint32>(std::begin(commands), std::end(commands)));
        // Replaced pages are deleted through deferred deletion, so pending deletions are run
        // before the pages are counted; only the current one should remain.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.frame->findChildren<Page*>().size(), 1);
    }

    void theRestoreCommandMustArriveWhole() {
        Fixture f;
        QVERIFY(f.frame->handleCommand(kShowHomePage));
        Page* home = f.frame->currentPage();
        // An unknown number is refused and the page shown before stays.
        QVERIFY(!f.frame->handleCommand(45674));
        QCOMPARE(f.frame->currentPage(), home);
        // This value must reach the factory unchanged as the command of the page it makes.
        QVERIFY(f.frame->handleCommand(111210));
        QCOMPARE(static_cast<TestPage*>(f.frame->currentPage())->command, quint32(111210));
    }

    void aPageThatCannotBeMadeIsReported() {
        Fixture f;
        f.failing = {kShowHomePage, kShowClonePage, kShowImagePage};
        f.frame->handleCommand(kShowHomePage);
        f.frame->handleCommand(kShowClonePage);
        f.frame->handleCommand(kShowImagePage);
        // Each page has its own wording of the failure, differing in capital letters, with an
        // empty caption.
        QCOMPARE(f.messages, QStringList({"|creating child window fails", "|creating Child window fails",
                                          "|Creating child window fails"}));
        QVERIFY(f.frame->currentPage() == nullptr);
        QVERIFY2(f.frame->handleCommand(kShowProcessPage), "the next command replaces the failed page");
        QVERIFY(f.frame->currentPage() != nullptr);
    }

    void closingIsRefusedWhileATransferRuns() {
        Fixture f;
        f.frame->handleCommand(kShowHomePage);
        f.frame->show();
        f.job.transferRunning = 1;
        // While a transfer runs, closing is refused with one message whose caption is
        // "Information" and whose text is not empty.
        QVERIFY(!f.frame->close());
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages[0].startsWith("Information|"));
        QVERIFY(f.messages[0].size() > QString("Information|").size());
        f.job.transferRunning = 0;
        QVERIFY(f.frame->close());
    }

    void deviceChangesReachTheCurrentPage() {
        Fixture f;
        f.frame->handleCommand(kShowHomePage);
        // The relay goes only to the current page; the clone page is created afterwards, so a
        // count of 1 means it saw only the second relay.
        f.frame->relayDeviceChange();  // the home page ignores it
        f.frame->handleCommand(kShowClonePage);
        f.frame->relayDeviceChange();
        QCOMPARE(static_cast<TestPage*>(f.frame->currentPage())->deviceChanges, 1);
    }

    void bringToFrontRequests() {
        Fixture f;
        f.frame->hide();
        // Data 33 is accepted with any text, but only the show request brings the frame up.
        QVERIFY(f.frame->receiveCopyData(33, "something else"));
        QVERIFY(!f.frame->isVisible());
        // Other data is refused even with the right text.
        QVERIFY(!f.frame->receiveCopyData(7, "SHOWINFRONT"));
        QVERIFY(!f.frame->isVisible());
        // The text is matched without regard to case.
        QVERIFY(f.frame->receiveCopyData(33, "showinfront"));
        QVERIFY(f.frame->isVisible());
    }

    void aSecondCopyAsksTheFirstAndEnds() {
        test::TempDir dir;
        const QString lock = QString::fromStdString(dir.file("instance.lock"));
        // The process id keeps the server name apart from that of another test run at the same
        // time.
        const QString server = QStringLiteral("vesk-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(lock, server);
        QList<QPair<quint32, QString>> requests;
        first.onRequest = [&](quint32 data, const QString& text) {
            requests.append({data, text});
            return true;
        };
        // The first claim holds the lock and takes requests through onRequest.
        QCOMPARE(first.claim(33, "SHOWINFRONT"), SingleInstance::Claim::First);

        std::atomic<int> second{-1};
        std::thread later([&] {
            SingleInstance copy(lock, server);
            second = static_cast<int>(copy.claim(33, "SHOWINFRONT"));
        });
        // QTRY_VERIFY keeps this thread's event loop running, which the first copy's server needs
        // to answer the second copy; joining straight away would wait on a request that is never
        // served.
        QTRY_VERIFY_WITH_TIMEOUT(second.load() != -1, 5000);
        later.join();
        // The second copy finds the lock held, hands its request to the first and reports
        // OtherAsked; the request arrives with its data and text unchanged.
        QCOMPARE(second.load(), static_cast<int>(SingleInstance::Claim::OtherAsked));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].first, quint32(33));
        QCOMPARE(requests[0].second, QString("SHOWINFRONT"));
    }

    void aLockWithoutAServerEndsSilently() {
        test::TempDir dir;
        const QString lock = QString::fromStdString(dir.file("instance.lock"));
        QLockFile held(lock);
        QVERIFY(held.tryLock(0));
        // The lock is held but no server has that name, so the copy cannot ask and ends with
        // OtherSilent.
        SingleInstance copy(lock, QStringLiteral("vesk-test-nobody-%1").arg(QCoreApplication::applicationPid()));
        QCOMPARE(copy.claim(33, "SHOWINFRONT"), SingleInstance::Claim::OtherSilent);
    }

    void claimingTheSingleCopy_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("claim");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        // The failing situations show this critical message, recorded as caption, text and icon.
        const QStringList alreadyRunning{"Error|Vesk Plenmar is already running.|critical"};
        QTest::newRow("no copy, the folder is made")
            << "missing folder" << int(SingleInstance::Claim::First) << none;
        QTest::newRow("a crashed copy's lock is taken over")
            << "lock of a gone process" << int(SingleInstance::Claim::First) << none;
        QTest::newRow("a running copy that does not answer")
            << "lock held" << int(SingleInstance::Claim::OtherSilent) << none;
        QTest::newRow("the folder is a file") << "folder is a file" << int(SingleInstance::Claim::Failed)
                                              << alreadyRunning;
        QTest::newRow("others may write to the folder") << "folder open to all" << int(SingleInstance::Claim::Failed)
                                                        << alreadyRunning;
    }
    void claimingTheSingleCopy() {
        QFETCH(QString, situation);
        QFETCH(int, claim);
        QFETCH(QStringList, messages);
        test::TempDir dir;
        const QString root = QString::fromStdString(dir.path());
        QString folder = root + "/runtime";
        QVERIFY(::mkdir(folder.toLocal8Bit().constData(), 0700) == 0);
        // Declared outside the branches so a lock taken for "lock held" lasts until the claim
        // below has been made.
        QLockFile held(folder + "/instance.lock");
        if (situation == "missing folder") {
            QVERIFY(QDir(folder).removeRecursively());
        } else if (situation == "lock of a gone process") {
            QVERIFY(writeLockOfAGoneProcess(folder + "/instance.lock"));
        } else if (situation == "lock held") {
            QVERIFY(held.tryLock(0));
        } else if (situation == "folder is a file") {
            // The lock path then lies below a regular file, where no lock can be made.
            folder = root + "/file";
            QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
        } else if (situation == "folder open to all") {
            // A runtime folder others may write makes the claim fail.
            QVERIFY(::chmod(folder.toLocal8Bit().constData(), 0777) == 0);
        }

        SingleInstance copy(folder + "/instance.lock",
                            QStringLiteral("vesk-test-nobody-%1").arg(QCoreApplication::applicationPid()));
        QStringList shown;
        const auto record = [&](const QString& text, const QString& caption, QMessageBox::Icon icon) {
            shown << caption + "|" + text + "|" + (icon == QMessageBox::Critical ? "critical" : "other");
        };
        const config::Texts english(VESK_SOURCE_DIR "/resources/Lang/English.ini");
        // claimSingleCopy shows its messages through record, so what would be displayed can be
        // compared.
        QCOMPARE(int(claimSingleCopy(copy, english, record)), claim);
        QCOMPARE(shown, messages);
        if (situation == "missing folder") {
            struct stat status {};
            QVERIFY(::stat(folder.toLocal8Bit().constData(), &status) == 0);
            // A missing runtime folder is created for the owner alone.
            QCOMPARE(status.st_mode & 0777, 0700u);
        }
    }

    void sessionsOfOneUserHaveTheirOwnLock() {
        const QString folder = "/run/user/1000";
        const auto location = [&](SessionIdentity session) { return instanceLocation(folder, session); };
        // The fields are a user id, a Wayland display, an X display and a session id.
        const InstanceLocation display0 = location({1000, "", ":0", "3"});
        QVERIFY(display0.lockPath.startsWith(folder + "/"));
        QVERIFY(display0.serverName.startsWith(folder + "/"));
        QVERIFY(display0.lockPath != display0.serverName);
        // Copies started on one display meet, whatever session id they were given.
        QCOMPARE(location({1000, "", ":0", "7"}).lockPath, display0.lockPath);
        const InstanceLocation others[] = {
            location({1000, "", ":1", "3"}),           // another X display
            location({1001, "", ":0", "3"}),           // another user
            location({1000, "wayland-0", ":0", "3"}),  // a Wayland session
            location({1000, "wayland-1", ":0", "3"}),
            location({1000, "", "", "3"}),             // no display: the session id
            location({1000, "", "", "4"}),
        };
        QSet<QString> names{display0.lockPath, display0.serverName};
        for (const InstanceLocation& other : others) {
            names << other.lockPath << other.serverName;
            QCOMPARE(QFileInfo(other.lockPath).absolutePath(), folder);
            QCOMPARE(QFileInfo(other.serverName).absolutePath(), folder);
        }
        // 14 distinct names, two for each of the seven locations, show that no lock or server name
        // is shared between sessions.
        QCOMPARE(names.size(), 2 * (1 + int(std::size(others))));
        // Whatever a display is called, it stays one file name of a length a socket can have.
        const InstanceLocation odd = location({1000, "/run/user/1000/" + QString(200, 'w'), "", ""});
        QCOMPARE(QFileInfo(odd.serverName).absolutePath(), folder);
        // 108 bytes is the size of a Unix socket path on Linux, so a long display name must be
        // shortened to fit.
        QVERIFY(odd.serverName.toLocal8Bit().size() < 108);
    }

    void theFrameHasOneSizeAndIsPlacedBeforeItIsShown() {
        Fixture f;
        QVERIFY(!f.frame->isVisible());
        // Equal minimum and maximum sizes keep the frame at one size.
        QCOMPARE(f.frame->minimumSize(), QSize(CMainfrm::kWidth, CMainfrm::kHeight));
        QCOMPARE(f.frame->maximumSize(), QSize(CMainfrm::kWidth, CMainfrm::kHeight));
        const Qt::WindowFlags flags = f.frame->windowFlags();
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QScreen* screen = f.frame->screen();
        QVERIFY(screen != nullptr);
        // Centred along each side the screen can hold; otherwise its start stays on the screen.
        const QRect available = screen->availableGeometry();
        const QRect placed = f.frame->geometry();
        // Along each side that fits the frame is centred; on a smaller screen its left or top edge
        // stays at the screen's.
        if (available.width() >= CMainfrm::kWidth)
            QCOMPARE(placed.center().x(), available.center().x());
        else
            QCOMPARE(placed.left(), available.left());
        if (available.height() >= CMainfrm::kHeight)
            QCOMPARE(placed.center().y(), available.center().y());
        else
            QCOMPARE(placed.top(), available.top());
    }

    void webPagesThatDoNotOpenShowAnError_data() {
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("text");
        QTest::newRow("FAQ") << false << "The file name association is incomplete or invalid.";
        QTest::newRow("help") << true << "The specified file was not found.";
    }
    void webPagesThatDoNotOpenShowAnError() {
        QFETCH(bool, help);
        QFETCH(QString, text);
        Fixture f;
        QList<QMessageBox::Icon> icons;
        f.frame->showMessage = [&](const QString& shown, const QString& caption, QMessageBox::Icon icon) {
            f.messages << caption + "|" + shown;
            icons << icon;
        };
        // Every link fails to open, so each page has to report an error.
        f.frame->openUrl = [](const QUrl&) { return false; };
        if (help)
            f.frame->openHelpPage();
        else
            QVERIFY(f.frame->handleCommand(kOpenFaq));
        // The FAQ and the help page each report their own text, with a critical icon.
        QCOMPARE(f.messages, QStringList{"Error|" + text});
        QCOMPARE(icons, QList<QMessageBox::Icon>{QMessageBox::Critical});

        // Other messages keep their plain box.
        f.job.transferRunning = 1;
        f.frame->show();
        QVERIFY(!f.frame->close());
        // The refused close adds a second message, whose box has no icon.
        QCOMPARE(icons.value(1), QMessageBox::NoIcon);
        f.job.transferRunning = 0;
    }

    void headerButtonsFollowTheirCaptions_data() {
        QTest::addColumn<int>("help");
        QTest::addColumn<int>("settings");
        QTest::addColumn<QRect>("helpRect");
        QTest::addColumn<QRect>("settingsRect");
        // Help is 8 pixels a letter plus 24 and settings 8 a letter plus 20: 4 letters give 56, 5
        // give 64 and none give 24, all ending at x 1009; settings of 8 letters, 84 wide, ends at
        // 933.
        QTest::newRow("English") << 4 << 8 << QRect(954, 5, 56, 16) << QRect(850, 5, 84, 16);
        QTest::newRow("one more letter") << 5 << 8 << QRect(946, 5, 64, 16) << QRect(842, 5, 84, 16);
        QTest::newRow("empty") << 0 << 0 << QRect(986, 5, 24, 16) << QRect(946, 5, 20, 16);
    }
    void headerButtonsFollowTheirCaptions() {
        QFETCH(int, help);
        QFETCH(int, settings);
        QFETCH(QRect, helpRect);
        QFETCH(QRect, settingsRect);
        HeaderLayout layout = homeHeaderLayout(help, 3, settings, 10);
        QCOMPARE(layout.help, helpRect);
        QCOMPARE(layout.settings, settingsRect);
        // A 20-pixel gap separates the FAQ, help, cloud and settings buttons; in the first row the
        // FAQ ends at 954 − 20 − 1 = 933, level with the settings button.
        QCOMPARE(layout.faq.right() + 1, layout.help.left() - 20);
        QCOMPARE(layout.settings.right(), layout.faq.right());
        QCOMPARE(layout.cloud.right() + 1, layout.settings.left() - 20);
        // 120 dots per inch give 9 points, while 96 and 144 give 10.
        QCOMPARE(pageFontPointSize(120), 9);
        QCOMPARE(pageFontPointSize(96), 10);
        QCOMPARE(pageFontPointSize(144), 10);
    }

    void homeTilesLeadToTheirPages() {
        Fixture f;
        const QPair<quint32, quint32> tiles[] = {{kShowClonePage, kShowClonePage},
                                                 {kShowImagePage, kShowImagePage},
                                                 {kShowRestorePage, kShowRestorePage}};
        for (const auto& [tile, command] : tiles) {
            // The home page is shown again for each tile, since clicking a tile replaces it.
            f.frame->handleCommand(kShowHomePage);
            auto* home = static_cast<CBaseWndStep*>(f.frame->currentPage());
            CXCmdBtn* button = home->button(tile);
            QVERIFY(button != nullptr);
            button->click();
            QCOMPARE(static_cast<TestPage*>(f.frame->currentPage())->command, command);
        }
    }

    void homePageButtonsHaveTheirPictures() {
        Fixture f;
        f.frame->handleCommand(kShowHomePage);
        const auto buttons = f.frame->currentPage()->findChildren<CXCmdBtn*>();
        QCOMPARE(buttons.size(), 12);
        for (CXCmdBtn* button : buttons)
            QVERIFY2(!QPixmap(QStringLiteral(":/png/%1").arg(button->currentImage())).isNull(),
                     qPrintable(QString::number(button->id())));
    }

    void homePageKeepsTheFrameSizeAndShowsItsTexts() {
        Fixture f;
        f.frame->handleCommand(kShowHomePage);
        f.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
        // The request to resize is ignored; QTRY_COMPARE waits for the window system to settle
        // before the size is checked.
        f.frame->resize(700, 400);
        QTRY_COMPARE(f.frame->size(), QSize(CMainfrm::kWidth, CMainfrm::kHeight));
        QCOMPARE(f.frame->size(), QSize(CMainfrm::kWidth, CMainfrm::kHeight));
        // The introduction label is found by its object name.
        auto* intro = f.frame->currentPage()->findChild<QLabel*>("introduction");
        QVERIFY(intro != nullptr);
        QVERIFY(intro->text().startsWith("Vesk Plenmar"));
        saveScreenshot(f.frame->grab(), "home.png");
    }

    void helpMenuOffersEveryLanguageAndSwitches() {
        Fixture f;
        f.frame->handleCommand(kShowHomePage);
        f.frame->show();
        auto* home = static_cast<CBaseWndStep*>(f.frame->currentPage());
        QMenu* menu = home->buildHelpMenu();
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QMenu* languages = actions[3]->menu();
        QVERIFY(languages != nullptr);
        QCOMPARE(languages->actions().size(), 6);
        // The language the fixture started with is the first one and is checked.
        QVERIFY(languages->actions()[0]->isChecked());
        menu->popup(home->mapToGlobal(QPoint(900, 21)));
        QTest::qWait(50);
        QPixmap shot = f.frame->grab();
        {
            QPainter painter(&shot);
            // The menu mapped onto itself gives (0, 0), so its picture is painted at (860, 21) on
            // the frame's, which does not include the popup window.
            painter.drawPixmap(menu->mapTo(menu, QPoint(0, 0)) + QPoint(860, 21), menu->grab());
        }
        saveScreenshot(shot, "help-menu.png");
        // Choosing the second language switches the language file to German.ini.
        languages->actions()[1]->trigger();
        QVERIFY(QString::fromStdString(f.language.languageFilePath).endsWith("German.ini"));
        menu->close();

        actions[0]->trigger();
        // The help link now follows the German language chosen above.
        QCOMPARE(f.opened, QStringList({"https://www.veskplenmar.org/help/de"}));
    }
};

int main(int argc, char** argv) {
    // Registers the compiled pictures so paths under ":/png" resolve.
    Q_INIT_RESOURCE(pictures);
    // Widgets need a QApplication, not just a QCoreApplication.
    QApplication application(argc, argv);
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShellTest.moc"
