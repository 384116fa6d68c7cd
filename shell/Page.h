#pragma once

#include <QFont>
#include <QMenu>
#include <QWidget>
#include <functional>

#include "shell/HomeLayout.h"

namespace vesk::shell {

class CMainfrm;
class CXCmdBtn;

// A page fills the frame's client area; the frame owns exactly one at a time. Every page has the
// same header: the Help button with its menu (help, support, about, languages) and Settings.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(CMainfrm& frame);

    // The system reported disks arriving, leaving or changing.
    virtual void onDeviceChange() {}

    // A command the header's buttons and the help menu share; false when it is none of them.
    bool handleHeaderCommand(quint32 command);

    // The help menu as it opens under the Help button; the caller shows it.
    QMenu* buildHelpMenu();

    // The page's button with this whole identifier; null when it has none.
    CXCmdBtn* button(quint32 id) const;

    // What the Settings button runs.
    std::function<void()> runSettings = [] {};
    // What the About item runs.
    std::function<void()> runAbout;

protected:
    CMainfrm& frame() { return frame_; }
    const CMainfrm& frame() const { return frame_; }
    QString text(const char* key) const;

    // Help, the hidden FAQ and Settings at the top right, laid out by their captions; the
    // Settings button shows `settingsDisabledImage` while disabled. Returns where they went.
    HeaderLayout addHeaderButtons(quint32 settingsDisabledImage = 63530);
    // The header's captions in the current language, each button as wide as its caption needs.
    void relayoutHeaderButtons();
    // The caption of the hidden suite button.
    QString cloudCaption() const;

    // Places the shown buttons among `ids` from right to left, the first ending at `right`, each
    // as wide as its caption needs (see CXCmdBtn::captionFitWidth).
    void layOutButtonRow(std::initializer_list<quint32> ids, int right);
    // The product's logo, a button named after the product.
    CXCmdBtn* addLogoButton(const QRect& rect);
    // A picture button that reports its commands to handleCommand.
    CXCmdBtn* addButton(quint32 id, const QRect& rect, quint32 normal, quint32 hover, quint32 pressed,
                        quint32 disabled);
    virtual void handleCommand(quint32 command) { handleHeaderCommand(command); }
    // After a language switch. A page that must not be made again (a run goes on) shows its
    // texts anew in place instead.
    virtual void languageChanged();

    QFont helpMenuFont_;

private:
    void showHelpMenu();
    void switchLanguage(int command);

    CMainfrm& frame_;
};

// The identifiers of the header's buttons, the same on every page.
inline constexpr quint32 kLogoButton = 1112;
inline constexpr quint32 kHelpButton = 11116;
inline constexpr quint32 kFaqButton = 11115;
inline constexpr quint32 kSettingsButton = 11117;
inline constexpr quint32 kCloudButton = 54999;
inline constexpr quint32 kCloudMenuCommand = 11256;

}  // namespace vesk::shell
