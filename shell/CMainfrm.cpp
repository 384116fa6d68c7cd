/*
 * Runs the application's single top-level window: it owns the one visible page, swaps it for a new
 * one made by the page factory on navigation commands, and opens the product's web pages.
 * Navigation, help, FAQ, community and support requests all come in as commands or calls from the
 * pages. Messages and URL opening go through the showMessage and openUrl callables set up in the
 * constructor. Closing is refused while a transfer runs, and a bring-to-front request restores and
 * centres the window.
 */
#include "shell/CMainfrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "config/Settings.h"
#include "config/TextLookup.h"
#include "platform/ProfileIni.h"
#include "shell/Navigation.h"
#include "shell/WebAddresses.h"

namespace vesk::shell {

QString applicationName() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Falls back to a fixed name when the executable path yields no base name.
    return name.isEmpty() ? QStringLiteral("vesk-plenmar") : name;
}

CMainfrm::CMainfrm(AppContext& context, PageFactory factory) : context_(context), factory_(std::move(factory)) {
    setWindowTitle(QStringLiteral("Vesk Plenmar"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/63525.png")));
    // The pages are laid out for this one size: no sizing border and no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    qtTranslations_.use(context_.language.languageFilePath);
    // Centred before it is first shown: a window shown and then moved can slide a tile under a
    // resting pointer, which then keeps its hover look. On a screen smaller than the window its
    // title bar stays on the screen.
    if (QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        const QPoint centred = available.center() - rect().center();
        // Clamping to the available area's top-left corner: a centred position of (-50, 20) on an
        // area starting at (0, 0) becomes (0, 20).
        move(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
    }
    showMessage = [this](const QString& text, const QString& caption, QMessageBox::Icon icon) {
        // An empty caption is replaced by the executable's name.
        QMessageBox box(icon, caption.isEmpty() ? applicationName() : caption, text, QMessageBox::Ok, this);
        box.exec();
    };
    openUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
}

CMainfrm::~CMainfrm() = default;

QString CMainfrm::text(const char* key) const {
    return QString::fromStdString(context_.language.texts().get(key));
}

// Returns false for commands it does not know, so the caller can treat them itself.
bool CMainfrm::handleCommand(quint32 command) {
    switch (command) {
        case kShowClonePage:
        case kShowImagePage:
        case kShowRestorePage:
        case kShowHomePage:
        case kShowProcessPage:
            switchPage(command);
            return true;
        case kOpenFaq:
            openWebPage(webAddress(QStringLiteral("faq")));
            return true;
        case kOpenCommunity:
            openWebPage(webAddress(QStringLiteral("community")));
            return true;
        default:
            return false;
    }
}

bool CMainfrm::switchPage(quint32 command) {
    // The new page is made first: when it cannot be, the window keeps the page it shows.
    Page* page = factory_ ? factory_(command, *this) : nullptr;
    if (page == nullptr) {
        const char* failure = command == kShowHomePage    ? "creating child window fails"
                              : command == kShowClonePage ? "creating Child window fails"
                                                          : "Creating child window fails";
        showMessage(QString::fromLatin1(failure), {});
        return false;
    }
    if (currentPage_) {
        Page* old = currentPage_;
        old->hide();
        // Deferred deletion matters: this often runs from inside the old page's own handleCommand,
        // which would still be executing if the page were deleted immediately.
        old->deleteLater();
    }
    currentPage_ = page;
    currentCommand_ = command;
    // The page fills the whole client area; resizeEvent keeps it so.
    page->setGeometry(rect());
    page->show();
    return true;
}

void CMainfrm::rebuildCurrentPage() {
    // Builds a fresh page for the same command; if the factory fails, the existing page stays and
    // the failure message is shown.
    if (currentPage_) switchPage(currentCommand_);
}

void CMainfrm::languageSwitched() { qtTranslations_.use(context_.language.languageFilePath); }

void CMainfrm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (currentPage_) currentPage_->setGeometry(rect());
}

void CMainfrm::closeEvent(QCloseEvent* event) {
    // Only the value 1 blocks closing; the event is ignored so the window stays open.
    if (context_.job.transferRunning == 1) {
        showMessage(text("IDS_APP_CLOSE"), text("IDS_INFORMATION"));
        event->ignore();
        return;
    }
    event->accept();
}

bool CMainfrm::receiveCopyData(quint32 data, const QString& request) {
    // Any message carrying the expected data value counts as handled, even when its text does not
    // match and nothing is done.
    if (data != kBringToFrontData) return false;
    if (request.compare(QLatin1String(kBringToFrontText), Qt::CaseInsensitive) == 0) {
        showNormal();
        raise();
        activateWindow();
        if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    }
    return true;
}

void CMainfrm::relayDeviceChange() {
    if (currentPage_) currentPage_->onDeviceChange();
}

void CMainfrm::openWebPage(const QUrl& address) {
    if (!openUrl(address))
        showMessage(QStringLiteral("The file name association is incomplete or invalid."), text("IDS_RUNNING3"),
                    QMessageBox::Critical);
}

void CMainfrm::openHelpPage() {
    // Reads the saved language name from the settings file, with an empty default.
    std::string language = platform::readProfileString(context_.language.settingsFilePath, config::kProductSection,
                                                       config::kLanguageKey, "", 1000);
    static const std::pair<const char*, const char*> kHelpPages[] = {
        {"French", "help/fr"}, {"German", "help/de"},     {"Italian", "help/it"},
        {"Japanese", "help/ja"}, {"Portuguese", "help/pt"}, {"Spanish", "help/es"},
    };
    QString page = QStringLiteral("help/en");
    // Names match case-insensitively; an unknown or empty language keeps the English page.
    for (const auto& [name, path] : kHelpPages)
        if (QString::fromStdString(language).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            page = QLatin1String(path);
    // The English page is tried as a second chance, and the error is shown only when both attempts
    // fail.
    if (!openUrl(webAddress(page)) && !openUrl(webAddress(QStringLiteral("help/en"))))
        showMessage(QStringLiteral("The specified file was not found."), text("IDS_RUNNING3"), QMessageBox::Critical);
}

void CMainfrm::openSupportPage() { openWebPage(webAddress(QStringLiteral("support"))); }

}  // namespace vesk::shell
