#pragma once

#include <QDialog>
#include <QString>

#include "shell/controls/CXCmdBtn.h"

namespace vesk::pages {

// The proceed/OK and cancel buttons of the small dialogs: the blue 104-pixel faces, and the
// dialog's answer when pressed.
inline shell::CXCmdBtn* addDialogButton(QDialog* dialog, int id, const QRect& rect, const QString& caption,
                                        bool accepts) {
    auto* button = new shell::CXCmdBtn(static_cast<quint32>(id), dialog);
    button->setGeometry(rect);
    button->setImages(63553, 63552, 63554, 63551);
    button->setNotifyParent(true);
    button->setCaption(caption);
    QObject::connect(button, &shell::CXCmdBtn::hoverEnded, dialog,
                     [dialog](quint32 hovered) { shell::relayHoverReset(dialog, hovered); });
    QObject::connect(button, &shell::CXCmdBtn::command, dialog, [dialog, accepts] {
        if (accepts)
            dialog->accept();
        else
            dialog->reject();
    });
    return button;
}

}  // namespace vesk::pages
