#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <string>

#include "config/TextLookup.h"

#include "shell/controls/CGdiPlusBitmapResource.h"

class QLabel;
class QPushButton;

namespace vesk::shell {

class CBtnClr;
class CParentWindowOverlay;

// The about box: logo, version, four links to the project's web pages, OK and close buttons, on a
// white caption-less 530 x 300 window. The window behind it is dimmed while it is open.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(config::Texts texts, QWidget* parent);
    ~CAboutDlg() override;

    QString versionText() const { return m_versionText; }
    // Null until the dialog is first shown, and when it has no parent.
    CParentWindowOverlay* overlay() const { return m_overlay; }

    // "Version a.b.c.d" of the program as built.
    static QString programVersionText();
    // The logo fitted into a 140 x 120 box at (30, 20), centred in it; empty for an empty picture.
    static QRectF logoRect(QSizeF logoSize);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* addLink(int id, int top, const QUrl& address, const QString& text);

    config::Texts m_texts;
    CGdiPlusBitmapResource m_logo;
    bool m_logoLoaded = false;
    QFont m_font;
    QString m_versionText;
    CBtnClr* m_ok = nullptr;
    QPushButton* m_close = nullptr;
    QPointer<CParentWindowOverlay> m_overlay;
};

}  // namespace vesk::shell
