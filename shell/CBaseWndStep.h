#pragma once

#include <QFont>
#include <QLabel>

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
    void handleCommand(quint32 command) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont normalFont_;
    QFont boldFont_;
    QLabel* introduction_ = nullptr;
};

}  // namespace vesk::shell
