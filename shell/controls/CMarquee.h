#pragma once

#include <QDialog>
#include <QString>

class QProgressBar;

namespace vesk::shell {

// The please-wait window shown while the disks are listed: a text and an endless progress bar.
// Keys cannot dismiss it; its owner shows and hides it.
class CMarquee : public QDialog {
    Q_OBJECT
public:
    explicit CMarquee(const QString& pleaseWaitText, QWidget* parent = nullptr);

    void setText(const QString& pleaseWaitText);
    QString text() const { return m_text; }
    QProgressBar* progressBar() const { return m_progress; }

    // Enter and Escape end up here; the window stays.
    void accept() override {}
    void reject() override {}

    // Centres the window on the screen that holds its owner (or on the primary screen).
    void centreOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QProgressBar* m_progress;
};

}  // namespace vesk::shell
