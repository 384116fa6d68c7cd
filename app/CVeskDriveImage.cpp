#include "app/CVeskDriveImage.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <string_view>

#include "config/ProgramFiles.h"
#include "config/ProgramVersion.h"
#include "config/TextLookup.h"
#include "disks/DeviceMonitor.h"
#include "platform/DeviceAccess.h"
#include "platform/SystemText.h"
#include "shell/CMainfrm.h"
#include "shell/Navigation.h"
#include "app/PageFactory.h"
#include "shell/SingleInstance.h"
#include "udisks/UDisksOpener.h"

namespace vesk::app {

bool displayAvailable() {
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!platform::environmentValue(variable).empty()) return true;
    }
    return false;
}

int CVeskDriveImage::run(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs(config::versionText("vesk-plenmar").c_str(), stdout);
        return 0;
    }
    if (!displayAvailable()) {
        std::fputs("vesk-plenmar: no display to show the window on (DISPLAY is not set)\n", stderr);
        return 1;
    }
    QApplication application(argc, argv);
    // Lets a Wayland desktop match the window with the menu entry (and its icon).
    QApplication::setDesktopFileName(QStringLiteral("org.veskplenmar.VeskPlenmar"));
    // A user who may not open disks himself asks the system's disk service, as the desktop's
    // own disk tools do.
    platform::setDeviceOpener(udisks::openDevice);

    const config::ProgramFiles files = config::currentProgramFiles();
    language_.programDirectory = files.languageHome;
    language_.settingsFilePath = files.settingsFilePath;
    config::ChooseStartLanguage(language_, config::currentLocaleInputs(),
                                [](const std::string& text, const std::string& caption) {
                                    QMessageBox::information(nullptr, QString::fromStdString(caption),
                                                             QString::fromStdString(text));
                                });

    const shell::InstanceLocation location = shell::currentInstanceLocation();
    shell::SingleInstance instance(location.lockPath, location.serverName);
    const auto showBox = [](const QString& text, const QString& caption, QMessageBox::Icon icon) {
        QMessageBox(icon, caption, text, QMessageBox::Ok).exec();
    };
    switch (shell::claimSingleCopy(instance, language_.texts(), showBox)) {
        case shell::SingleInstance::Claim::First:
            break;
        case shell::SingleInstance::Claim::Failed:
            return 1;
        default:
            return 0;
    }

    shell::AppContext context{job_, language_, diskList_, &diskFacts_};
    shell::CMainfrm frame(context, createPage);
    frame.setWindowTitle(QString::fromStdString(language_.texts().get("IDS_DRIVE_IMAGE_PRO")));
    instance.onRequest = [&frame](quint32 data, const QString& text) { return frame.receiveCopyData(data, text); };
    frame.setWindowTitle(QStringLiteral("Vesk Plenmar"));
    // Installed, the icon theme has the icon at every size the desktop asks for; the built-in
    // picture the frame set stays where it has none.
    if (const QIcon themed = QIcon::fromTheme(QStringLiteral("vesk-plenmar")); !themed.isNull()) {
        QApplication::setWindowIcon(themed);
        frame.setWindowIcon(themed);
    }
    if (!frame.handleCommand(shell::kShowHomePage) || frame.currentPage() == nullptr) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Creating window fails"));
        return 1;
    }

    // Disk changes reach the current page on the window's own thread.
    disks::DeviceMonitor monitor([&frame] {
        QMetaObject::invokeMethod(&frame, [&frame] { frame.relayDeviceChange(); }, Qt::QueuedConnection);
    });

    frame.show();  // the frame placed itself when it was made
    return application.exec();
}

}  // namespace vesk::app
