/*
 * Base widget of the frame's pages. addButton makes picture buttons wired to handleCommand, and
 * the header (Help, a hidden FAQ, Settings) is placed with homeHeaderLayout from the current
 * captions. handleHeaderCommand routes header and help-menu commands to the help menu, the
 * settings and about hooks, the frame or a language switch. The help menu is built anew on each
 * opening from the language configuration and deletes itself when closed. A successful language
 * switch lets the frame install Qt's translations first and then calls languageChanged, which by
 * default has the frame make the page again.
 */
#include "shell/Page.h"

#include "config/Language.h"
#include "config/TextLookup.h"
#include "shell/CMainfrm.h"
#include "shell/Navigation.h"
#include "shell/controls/CXCmdBtn.h"

namespace vesk::shell {

// The frame is the Qt parent, so the page is deleted with the frame, and the kept frame reference
// stays valid for the page's whole life.
Page::Page(CMainfrm& frame) : QWidget(&frame), frame_(frame) {}

QString Page::text(const char* key) const { return frame_.text(key); }

CXCmdBtn* Page::addButton(quint32 id, const QRect& rect, quint32 normal, quint32 hover, quint32 pressed,
                          quint32 disabled) {
    auto* button = new CXCmdBtn(id, this);
    button->setGeometry(rect);
    button->setImages(normal, hover, pressed, disabled);
    // Connected with the page as context, so these links end when the page is destroyed; the
    // command arrives as quint16 and is passed on widened to quint32.
    connect(button, &CXCmdBtn::command, this, [this](quint16 command) { handleCommand(command); });
    connect(button, &CXCmdBtn::hoverEnded, this, [this](quint32 id) { relayHoverReset(this, id); });
    return button;
}

void Page::layOutButtonRow(std::initializer_list<quint32> ids, int right) {
    constexpr int kGap = 10;
    for (quint32 id : ids) {
        CXCmdBtn* shown = button(id);
        // An absent or hidden button takes no room, so the next one moves into its place. With
        // right 1000 and a first width of 60, that button covers 940 to 1000 and the next ends at
        // 930.
        if (shown == nullptr || shown->isHidden()) continue;
        const int width = shown->captionFitWidth();
        shown->setGeometry(right - width, shown->y(), width, shown->height());
        right -= width + kGap;
    }
}

CXCmdBtn* Page::addLogoButton(const QRect& rect) {
    CXCmdBtn* logo = addButton(kLogoButton, rect, 63529, 63529, 63529, 63529);
    logo->setAccessibleName(text("IDS_DRIVE_IMAGE_PRO"));
    return logo;
}

CXCmdBtn* Page::button(quint32 id) const {
    // A linear search over every CXCmdBtn below the page, nested ones included; when identifiers
    // repeat, the first found wins.
    for (CXCmdBtn* child : findChildren<CXCmdBtn*>())
        if (child->id() == id) return child;
    return nullptr;
}

QString Page::cloudCaption() const {
    // Reads the language texts directly, with a fallback caption for a missing key, instead of
    // going through text().
    return QString::fromStdString(frame_.context().language.texts().get("IDS_CLOUD", {}, "Vesk Suite"));
}

namespace {
HeaderLayout headerLayoutFor(const QString& help, const QString& faq, const QString& settings, const QString& cloud) {
    // QString::size counts UTF-16 code units, so that is the length the layout widths grow with.
    return homeHeaderLayout(static_cast<int>(help.size()), static_cast<int>(faq.size()),
                            static_cast<int>(settings.size()), static_cast<int>(cloud.size()));
}
}  // namespace

HeaderLayout Page::addHeaderButtons(quint32 settingsDisabledImage) {
    // The rectangles are computed from the same captions set below, so each width matches its
    // text.
    const HeaderLayout header = headerLayoutFor(text("IDS_HELP"), text("IDS_FAQ"), text("IDS_SETTINGS"), cloudCaption());
    CXCmdBtn* help = addButton(kHelpButton, header.help, 11252, 11252, 11252, 11252);
    help->setCaption(text("IDS_HELP"));
    help->setDarkText(true);
    CXCmdBtn* faq = addButton(kFaqButton, header.faq, 63527, 63527, 63527, 63527);
    faq->setCaption(text("IDS_FAQ"));
    // The FAQ button exists so that layout and lookups find it, but it is hidden; layOutButtonRow
    // then skips it.
    faq->hide();
    CXCmdBtn* settings = addButton(kSettingsButton, header.settings, 63530, 63530, 63530, settingsDisabledImage);
    settings->setCaption(text("IDS_SETTINGS"));
    settings->setDarkText(true);
    return header;
}

// Only the three header buttons the page actually has are touched; the cloud rectangle is computed
// but not used here.
void Page::relayoutHeaderButtons() {
    const HeaderLayout header = headerLayoutFor(text("IDS_HELP"), text("IDS_FAQ"), text("IDS_SETTINGS"), cloudCaption());
    const struct {
        quint32 id;
        QRect rect;
        const char* key;
    } buttons[] = {{kHelpButton, header.help, "IDS_HELP"},
                   {kFaqButton, header.faq, "IDS_FAQ"},
                   {kSettingsButton, header.settings, "IDS_SETTINGS"}};
    for (const auto& [id, rect, key] : buttons) {
        if (CXCmdBtn* shown = button(id)) {
            shown->setGeometry(rect);
            shown->setCaption(text(key));
        }
    }
}

bool Page::handleHeaderCommand(quint32 command) {
    switch (command) {
        case kHelpButton:
            showHelpMenu();
            return true;
        case kSettingsButton:
            runSettings();
            return true;
        case kOpenFaq:
        case kCloudButton:
        case kCloudMenuCommand:
            // These go to the frame, and they count as handled whatever the frame does with them.
            frame_.handleCommand(command);
            return true;
        case config::kAboutCommand:
            // runAbout has no default and may be empty, hence the check; runSettings defaults to a
            // no-op and is called without one.
            if (runAbout) runAbout();
            return true;
        case config::kHelpCommand:
            frame_.openHelpPage();
            return true;
        case config::kSupportCommand:
            frame_.openSupportPage();
            return true;
        default:
            // The language commands form an inclusive range, and the command value itself is
            // passed on as the language choice.
            if (command >= static_cast<quint32>(config::kFirstLanguageCommand) &&
                command <= static_cast<quint32>(config::kLastLanguageCommand)) {
                switchLanguage(static_cast<int>(command));
                return true;
            }
            return false;
    }
}

QMenu* Page::buildHelpMenu() {
    config::HelpMenuModel model = config::BuildHelpMenu(frame_.context().language);
    auto* menu = new QMenu(this);
    // Each opening builds a new menu, so it shows the current language's texts; deleting it on
    // close keeps menus from piling up under the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(helpMenuFont_);
    auto icon = [](int number) { return QIcon(QStringLiteral(":/png/%1").arg(number)); };
    for (const config::MenuItem& item : model.items) {
        QAction* action = menu->addAction(icon(item.bitmap), QString::fromStdString(item.text));
        const quint32 command = static_cast<quint32>(item.command);
        connect(action, &QAction::triggered, this, [this, command] { handleCommand(command); });
    }
    // The language submenu appears only when the model lists languages.
    if (!model.languages.empty()) {
        QString title = QString::fromStdString(frame_.context().language.texts().get("IDS_LANGUAGE", "Language"));
        QMenu* languages = menu->addMenu(icon(model.languagePopupBitmap), title);
        languages->setFont(helpMenuFont_);
        for (const config::MenuItem& item : model.languages) {
            QAction* action = languages->addAction(icon(item.bitmap), QString::fromStdString(item.text));
            action->setCheckable(true);
            // The current language is the item marked with the current-language bitmap.
            action->setChecked(item.bitmap == config::kCurrentLanguageBitmap);
            const quint32 command = static_cast<quint32>(item.command);
            connect(action, &QAction::triggered, this, [this, command] { handleCommand(command); });
        }
    }
    return menu;
}

void Page::showHelpMenu() {
    CXCmdBtn* help = button(kHelpButton);
    QMenu* menu = buildHelpMenu();
    // The menu opens just below the Help button's bottom-left corner, or at the page's top-left
    // when the page has no Help button.
    menu->popup(help != nullptr ? help->mapToGlobal(QPoint(0, help->height())) : mapToGlobal(QPoint(0, 0)));
}

void Page::switchLanguage(int command) {
    // Adapts the configuration's std::string message boxes to the frame's hook, which shows them
    // with no icon.
    auto box = [this](const std::string& message, const std::string& caption) {
        frame_.showMessage(QString::fromStdString(message), QString::fromStdString(caption));
    };
    // When the switch fails, nothing else happens. Otherwise the frame's Qt texts change before
    // languageChanged, which comes last because by default it makes the page again.
    if (!config::SwitchLanguage(frame_.context().language, command, box)) return;
    frame_.languageSwitched();
    languageChanged();
}

void Page::languageChanged() {
    // Every text of the page changes, so the page is made again in the new language.
    frame_.rebuildCurrentPage();
}

}  // namespace vesk::shell
