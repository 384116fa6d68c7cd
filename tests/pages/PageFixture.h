#pragma once

// What the page tests share: a program folder with the language files, disk files under a
// temporary raw-disk root, the main frame with the real pages, clicks as a person makes them, and
// dialogs answered in code.

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <semaphore>
#include <thread>

#include "config/Language.h"
#include "disks/DiskList.h"
#include "engine/JobPlanner.h"
#include "engine/TransferJob.h"
#include "pages/CDisplayInfo.h"
#include "platform/RawDisk.h"
#include "shell/CMainfrm.h"
#include "shell/Navigation.h"
#include "app/PageFactory.h"
#include "shell/controls/CXCmdBtn.h"
#include "shell/controls/CXListCtrl.h"
#include "tests/disks/FakeDiskFacts.h"
#include "tests/shell/ListTickBox.h"
#include "tests/support/TempDir.h"
#include "tools/cli/CliJob.h"

namespace vesk::test::pagefixture {

using namespace vesk::shell;
using vesk::pages::CDisplayInfo;
using namespace vesk;

constexpr std::uint64_t kSector = 512;

// Stands in for the process page, which this build does not have yet.
class ProcessStandIn : public Page {
public:
    using Page::Page;
};

// Disk facts that wait until the test lets them answer, and remember the thread that asked.
class HeldDiskFacts final : public disks::DiskFactsSource {
public:
    std::vector<disks::DiskFact> facts;
    std::binary_semaphore release{0};
    std::atomic<bool> asked{false};
    std::atomic<int> calls{0};
    std::thread::id askingThread;

    std::vector<disks::DiskFact> disks() override {
        askingThread = std::this_thread::get_id();
        asked = true;
        ++calls;
        release.try_acquire_for(std::chrono::seconds(20));
        return facts;
    }
};

// A program folder with the shipped language files, disk files under a raw-disk root, and the
// main frame with the real pages.
struct Fixture {
    explicit Fixture(const char* locale = "en-US", std::uint16_t language = 0x0409) {
        std::filesystem::copy(std::string(VESK_SOURCE_DIR) + "/resources/Lang", program.file("Lang"));
        languageState.programDirectory = program.path();
        languageState.settingsFilePath = program.file("Settings.INI");
        config::ChooseStartLanguage(languageState, {language, language, 6, locale},
                                    [](const std::string&, const std::string&) {});
        platform::setRawDiskRoot(disksRoot.path());
        frame = std::make_unique<CMainfrm>(context, [this](quint32 command, CMainfrm& f) -> Page* {
            navigations << command;
            if (command == kShowProcessPage && !realProcessPage) return new ProcessStandIn(f);
            return app::createPage(command, f);
        });
        frame->showMessage = [this](const QString& text, const QString& caption) { messages << caption + "|" + text; };
        frame->openUrl = [](const QUrl&) { return true; };
    }
    ~Fixture() {
        frame.reset();
        platform::setRawDiskRoot("/dev");
    }

    // A disk file of `sectors` sectors, each filled with its disk's letter.
    void addDisk(const std::string& name, const std::string& model, std::uint64_t bytes,
                 std::uint32_t bytesPerSector = kSector) {
        test::writeFileBytes(disksRoot.file(name), std::string(bytes, model.front()));
        facts.facts.push_back(test::fact("/dev/" + name, model, "S-" + name, bytes, bytesPerSector, 63));
    }

    template <class PageType>
    PageType* open(quint32 command) {
        frame->handleCommand(command);
        if (!frame->isVisible()) {
            frame->show();
            if (!QTest::qWaitForWindowExposed(frame.get())) return nullptr;
        }
        auto* page = qobject_cast<PageType*>(frame->currentPage());
        if (page == nullptr || !QTest::qWaitFor([page] { return !page->busy(); })) return nullptr;
        return page;
    }

    QPoint inFrame(CXListCtrl* list, QPoint viewportPos) const {
        return list->viewport()->mapTo(frame.get(), viewportPos);
    }
    // Clicks a row's tick box, as a person would.
    void tick(CXListCtrl* list, int row) {
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {}, inFrame(list, test::tickBoxCentre(list, row)));
    }
    // Clicks a row's model text: the row is clicked, its tick stays as it was.
    void clickText(CXListCtrl* list, int row) {
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {},
                          inFrame(list, list->visualRect(list->model()->index(row, 1)).center()));
    }
    void press(CXCmdBtn* button) {
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {}, button->mapTo(frame.get(), button->rect().center()));
    }

    test::TempDir program;
    test::TempDir disksRoot;
    test::FakeDiskFacts facts;
    engine::TransferJob job;
    config::LanguageState languageState;
    disks::DiskList diskList;
    AppContext context{job, languageState, diskList, &facts};
    std::unique_ptr<CMainfrm> frame;
    QStringList messages;
    QList<quint32> navigations;
    // The process page runs the job; otherwise a stand-in takes its place.
    bool realProcessPage = false;
};

inline QStringList labels(CXListCtrl* list) {
    QStringList out;
    for (int row = 0; row < list->rowCount(); ++row) out << list->rowText(row, 0);
    return out;
}

inline QStringList ticked(CXListCtrl* list) {
    QStringList out;
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->isChecked(row)) out << list->rowText(row, 0);
    return out;
}

// Buttons shown under `window` whose caption does not fit at its own size, or that overlap
// another shown button.
inline QStringList crampedButtons(QWidget* window) {
    QStringList cramped;
    QList<CXCmdBtn*> shown;
    for (CXCmdBtn* button : window->findChildren<CXCmdBtn*>())
        if (button->isVisibleTo(window)) shown << button;
    for (CXCmdBtn* button : shown) {
        if (button->captionFitWidth() > button->width())
            cramped << button->caption() + " needs " + QString::number(button->captionFitWidth());
        const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
        for (CXCmdBtn* other : shown)
            if (other != button && place.intersects(QRect(other->mapTo(window, QPoint(0, 0)), other->size())))
                cramped << button->caption() + " overlaps " + other->caption();
    }
    return cramped;
}

// What a confirmation showed before it was answered. The watch for the confirmation ends with
// it: a confirmation that never opened leaves `shown` at 0 at once, and nothing waits for it.
struct SeenConfirmation {
    int shown = 0;
    QStringList sourceRows, destinationRows;
    bool optionVisible = false;
    QString caption;
    QString useWarnings;  // the red lines above its buttons
    QStringList crampedButtons;  // of the screenshot taken, when one was asked for
    std::unique_ptr<QTimer> watch;
};

// Answers the confirmation when it opens: proceed (choosing a compressed image when asked) or cancel.
// A screenshot of it is saved under `screenshot` when given. Also for a step that must not ask:
// a confirmation that opens all the same is counted in `shown` (and cancelled).
inline void answerConfirmation(SeenConfirmation& seen, bool proceed, bool tickOption = false, QString screenshot = {}) {
    seen.watch = std::make_unique<QTimer>();
    QTimer* timer = seen.watch.get();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, proceed, tickOption, screenshot] {
        auto* dialog = qobject_cast<CDisplayInfo*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        timer->stop();
        ++seen.shown;
        auto rowsOf = [](CXListCtrl* table) {
            QStringList rows;
            for (int row = 0; row < table->rowCount(); ++row)
                rows << table->rowText(row, 0) + ": " + table->rowText(row, 1).trimmed();
            return rows;
        };
        seen.sourceRows = rowsOf(dialog->sourceTable());
        seen.destinationRows = rowsOf(dialog->destinationTable());
        seen.optionVisible = dialog->formatBox() != nullptr && dialog->formatBox()->isVisible();
        seen.caption = dialog->windowTitle();
        seen.useWarnings = dialog->useWarnings() != nullptr ? dialog->useWarnings()->text() : QString();
        if (tickOption) dialog->formatBox()->setCurrentIndex(pages::RunChoiceControls::Compressed);
        if (!screenshot.isEmpty()) {
            const QStringList cramped = crampedButtons(dialog);
            if (!cramped.isEmpty()) qWarning("%s: %s", qPrintable(screenshot), qPrintable(cramped.join("; ")));
            seen.crampedButtons = cramped;
            QDir().mkpath(QStringLiteral(VESK_SCREENSHOT_DIR));
            dialog->grab().save(QStringLiteral(VESK_SCREENSHOT_DIR "/") + screenshot);
        }
        QTest::mouseClick(proceed ? dialog->proceedButton() : dialog->cancelButton(), Qt::LeftButton);
    });
    timer->start();
}

inline void saveScreenshot(QWidget* window, const QString& name) {
    const QStringList cramped = crampedButtons(window);
    QVERIFY2(cramped.isEmpty(), qPrintable(name + ": " + cramped.join("; ")));
    QDir().mkpath(QStringLiteral(VESK_SCREENSHOT_DIR));
    QVERIFY(window->grab().save(QStringLiteral(VESK_SCREENSHOT_DIR "/") + name));
}

// The job vesk-cli plans for the same choice, put into a job record as the pages' job is.
inline void planAsTheCliDoes(engine::TransferJob& job, cli::Command command, const std::string& source,
                      const std::string& destination, bool compress = false) {
    cli::CliOptions options;
    options.command = command;
    options.source = source;
    options.destination = destination;
    options.compress = compress;
    cli::CliPlan planned = cli::planJob(options);
    if (planned.plan) engine::applyPlan(*planned.plan, {compress, false}, job);
}

inline void compareWithCli(const engine::TransferJob& page, const engine::TransferJob& cli) {
    QCOMPARE(page.operationKind, cli.operationKind);
    const engine::RunShape& shape = page.shape;
    QCOMPARE(shape.operation, cli.shape.operation);
    QCOMPARE(shape.image, cli.shape.image);
    QCOMPARE(shape.totalSectors, cli.shape.totalSectors);
    QCOMPARE(shape.bytesPerSector, cli.shape.bytesPerSector);
    QCOMPARE(shape.sectorsPerTrack, cli.shape.sectorsPerTrack);
    QCOMPARE(shape.dataBytes, cli.shape.dataBytes);
    QCOMPARE(shape.mainPass.units, cli.shape.mainPass.units);
    QCOMPARE(shape.tailPass.firstSector, cli.shape.tailPass.firstSector);
    QCOMPARE(shape.tailPass.units, cli.shape.tailPass.units);
    QCOMPARE(shape.imageFileBytes, cli.shape.imageFileBytes);
    QCOMPARE(shape.fat32Limit, cli.shape.fat32Limit);
    QCOMPARE(page.imagePath, cli.imagePath);
    QCOMPARE(page.destinationBytes, cli.destinationBytes);
}

}  // namespace vesk::test::pagefixture
