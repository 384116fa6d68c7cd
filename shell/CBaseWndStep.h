#pragma once

#include <QFont>
#include <QLabel>
#include <QMenu>
#include <functional>

#include "shell/Page.h"

namespace vesk::shell {

class CXCmdBtn;

// The home page: the three operation tiles, their titles and descriptions, the introduction,
// the logo and the Help and Settings buttons.
class CBaseWndStep : public Page {
    Q_OBJECT
public:
    explicit CBaseWndStep(CMainfrm& frame);

    // A command of one of the page's buttons or menu items (low 16 bits for buttons).
    void handleCommand(quint32 command);

    // The help menu as it opens under the Help button; the caller shows it.
    QMenu* buildHelpMenu();

    CXCmdBtn* button(quint32 id) const;

    // What the Settings button runs; the settings dialog comes with the pages.
    std::function<void()> runSettings = [] {};
    // What the About item runs.
    std::function<void()> runAbout;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text(const char* key) const;
    CXCmdBtn* addButton(quint32 id, const QRect& rect, quint32 normal, quint32 hover, quint32 pressed,
                        quint32 disabled);
    void showHelpMenu();
    void switchLanguage(int command);

    QFont normalFont_;
    QFont boldFont_;
    QLabel* introduction_ = nullptr;
};

}  // namespace vesk::shell
