#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <QString>

#include "shell/controls/CXCmdBtn.h"

namespace vesk::pages {

// The program's small modal dialogs: a caption and a close box, picture buttons that answer
// them, and Enter that accepts wherever the focus is (Escape and the close box cancel).
class SmallDialog : public QDialog {
public:
    explicit SmallDialog(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
        setModal(true);
    }

protected:
    // A blue 104-pixel button that accepts or cancels the dialog.
    shell::CXCmdBtn* addAnswerButton(int id, const QRect& rect, const QString& caption, bool accepts) {
        auto* button = new shell::CXCmdBtn(static_cast<quint32>(id), this);
        button->setGeometry(rect);
        button->setImages(63553, 63552, 63554, 63551);
        button->setNotifyParent(true);
        button->setCaption(caption);
        connect(button, &shell::CXCmdBtn::hoverEnded, this, [this](quint32 hovered) { shell::relayHoverReset(this, hovered); });
        connect(button, &shell::CXCmdBtn::command, this, [this, accepts] {
            if (accepts)
                accept();
            else
                reject();
        });
        return button;
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

}  // namespace vesk::pages
