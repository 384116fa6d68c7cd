#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "shell/AppContext.h"
#include "shell/MessageHook.h"
#include "shell/Page.h"
#include "shell/QtTranslations.h"

namespace vesk::shell {

// Makes the page a navigation command asks for; null when it cannot be made.
using PageFactory = std::function<Page*(quint32 command, class CMainfrm& frame)>;

// The program's one window. It shows one page at a time, replaces it on navigation commands,
// refuses to close while a transfer runs, relays device changes to the page and comes to the
// front when a second copy of the program asks.
class CMainfrm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1018;
    static constexpr int kHeight = 550;

    CMainfrm(AppContext& context, PageFactory factory);
    ~CMainfrm() override;

    // A navigation or frame command with its whole value; false when the value is none of them.
    bool handleCommand(quint32 command);
    Page* currentPage() const { return currentPage_; }
    // Shows the page of a navigation command; false when it could not be made (the old page stays).
    bool showPage(quint32 command) { return switchPage(command); }
    // Makes the current page again (after a language switch every text of it changes).
    void rebuildCurrentPage();
    // After a language switch: Qt's own texts follow the program's.
    void languageSwitched();

    // The bring-to-front request: true for data 33 (raising only for "SHOWINFRONT"), else false.
    bool receiveCopyData(quint32 data, const QString& text);

    // Hands a device change to the current page.
    void relayDeviceChange();

    void openWebPage(const QUrl& address);
    void openHelpPage();
    void openSupportPage();

    AppContext& context() { return context_; }
    const AppContext& context() const { return context_; }
    QString text(const char* key) const;

    // How message boxes are shown: (text, caption[, icon]). Tests answer them instead of a person.
    MessageHook showMessage;
    // How web pages are opened; true when the system took the address.
    std::function<bool(const QUrl&)> openUrl;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool switchPage(quint32 command);

    AppContext& context_;
    PageFactory factory_;
    QPointer<Page> currentPage_;
    QtTranslations qtTranslations_;
    quint32 currentCommand_ = 0;
};

// The application name shown as the caption of message boxes without one of their own.
QString applicationName();

}  // namespace vesk::shell
