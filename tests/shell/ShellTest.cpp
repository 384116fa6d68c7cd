// The main frame, the home page and the single-instance guard, offscreen.

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <thread>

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
    TestPage(CMainfrm& frame, quint32 command) : Page(frame), command(command) {}
    void onDeviceChange() override { ++deviceChanges; }
    quint32 command;
    int deviceChanges = 0;
};

// A program folder with the shipped language files, and a frame over it.
struct Fixture {
    Fixture() {
        std::filesystem::copy(std::string(VESK_SOURCE_DIR) + "/resources/Lang", dir.file("Lang"));
        language.programDirectory = dir.path();
        language.settingsFilePath = dir.file("Settings.INI");
        config::ChooseStartLanguage(language, {0x0409, 0x0409, 6, "en-US"}, [](const std::string&, const std::string&) {});
        frame = std::make_unique<CMainfrm>(context, [this](quint32 command, CMainfrm& f) -> Page* {
            created.push_back(command);
            if (failing.contains(command)) return nullptr;
            if (command == kShowHomePage) return new CBaseWndStep(f);
            return new TestPage(f, command);
        });
        frame->showMessage = [this](const QString& text, const QString& caption) { messages << caption + "|" + text; };
        frame->openUrl = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
    }

    test::TempDir dir;
    engine::TransferJob job;
    config::LanguageState language;
    disks::DiskList diskList;
    AppContext context{job, language, diskList};
    std::unique_ptr<CMainfrm> frame;
    QList<quint32> created;
    QSet<quint32> failing;
    QStringList messages;
    QStringList opened;
};

void saveScreenshot(const QPixmap& picture, const QString& name) {
    QDir().mkpath(QStringLiteral(VESK_SCREENSHOT_DIR));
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
            QVERIFY(f.frame->handleCommand(command));
            QVERIFY(f.frame->currentPage() != nullptr);
            QVERIFY(f.frame->currentPage() != previous.data());
            if (command != kShowHomePage)
                QCOMPARE(static_cast<TestPage*>(f.frame->currentPage())->command, command);
            previous = f.frame->currentPage();
        }
        QCOMPARE(f.created, QList<quint32>(std::begin(commands), std::end(commands)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.frame->findChildren<Page*>().size(), 1);
    }

    void theRestoreCommandMustArriveWhole() {
        Fixture f;
        QVERIFY(f.frame->handleCommand(kShowHomePage));
        Page* home = f.frame->currentPage();
        QVERIFY(!f.frame->handleCommand(45674));
        QCOMPARE(f.frame->currentPage(), home);
        QVERIFY(f.frame->handleCommand(111210));
        QCOMPARE(static_cast<TestPage*>(f.frame->currentPage())->command, quint32(111210));
    }

    void aPageThatCannotBeMadeIsReported() {
        Fixture f;
        f.failing = {kShowHomePage, kShowClonePage, kShowImagePage};
        f.frame->handleCommand(kShowHomePage);
        f.frame->handleCommand(kShowClonePage);
        f.frame->handleCommand(kShowImagePage);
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
        f.frame->relayDeviceChange();  // the home page ignores it
        f.frame->handleCommand(kShowClonePage);
        f.frame->relayDeviceChange();
        QCOMPARE(static_cast<TestPage*>(f.frame->currentPage())->deviceChanges, 1);
    }

    void bringToFrontRequests() {
        Fixture f;
        f.frame->hide();
        QVERIFY(f.frame->receiveCopyData(33, "something else"));
        QVERIFY(!f.frame->isVisible());
        QVERIFY(!f.frame->receiveCopyData(7, "SHOWINFRONT"));
        QVERIFY(!f.frame->isVisible());
        QVERIFY(f.frame->receiveCopyData(33, "showinfront"));
        QVERIFY(f.frame->isVisible());
    }

    void aSecondCopyAsksTheFirstAndEnds() {
        test::TempDir dir;
        const QString lock = QString::fromStdString(dir.file("instance.lock"));
        const QString server = QStringLiteral("vesk-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(lock, server);
        QList<QPair<quint32, QString>> requests;
        first.onRequest = [&](quint32 data, const QString& text) {
            requests.append({data, text});
            return true;
        };
        QCOMPARE(first.claim(33, "SHOWINFRONT"), SingleInstance::Claim::First);

        std::atomic<int> second{-1};
        std::thread later([&] {
            SingleInstance copy(lock, server);
            second = static_cast<int>(copy.claim(33, "SHOWINFRONT"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(second.load() != -1, 5000);
        later.join();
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
        SingleInstance copy(lock, QStringLiteral("vesk-test-nobody-%1").arg(QCoreApplication::applicationPid()));
        QCOMPARE(copy.claim(33, "SHOWINFRONT"), SingleInstance::Claim::OtherSilent);
    }

    void headerButtonsFollowTheirCaptions_data() {
        QTest::addColumn<int>("help");
        QTest::addColumn<int>("settings");
        QTest::addColumn<QRect>("helpRect");
        QTest::addColumn<QRect>("settingsRect");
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
        QCOMPARE(layout.faq.right() + 1, layout.help.left() - 20);
        QCOMPARE(layout.settings.right(), layout.faq.right());
        QCOMPARE(layout.cloud.right() + 1, layout.settings.left() - 20);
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
        f.frame->resize(700, 400);
        QTRY_COMPARE(f.frame->size(), QSize(CMainfrm::kWidth, CMainfrm::kHeight));
        QCOMPARE(f.frame->size(), QSize(CMainfrm::kWidth, CMainfrm::kHeight));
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
        QVERIFY(languages->actions()[0]->isChecked());
        menu->popup(home->mapToGlobal(QPoint(900, 21)));
        QTest::qWait(50);
        QPixmap shot = f.frame->grab();
        {
            QPainter painter(&shot);
            painter.drawPixmap(menu->mapTo(menu, QPoint(0, 0)) + QPoint(860, 21), menu->grab());
        }
        saveScreenshot(shot, "help-menu.png");
        languages->actions()[1]->trigger();
        QVERIFY(QString::fromStdString(f.language.languageFilePath).endsWith("German.ini"));
        menu->close();

        actions[0]->trigger();
        QCOMPARE(f.opened, QStringList({"https://www.veskplenmar.org/help/de"}));
    }
};

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(pictures);
    QApplication application(argc, argv);
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShellTest.moc"
