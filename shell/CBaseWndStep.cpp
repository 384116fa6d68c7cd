/*
 * Builds the home page: a white page with the introduction text, labelled descriptions of the
 * three operations, three picture tiles that open the clone, image and restore pages, the logo and
 * the shared header buttons. A suite button, a cloud button and three small link buttons are
 * created hidden. Tile clicks go through handleCommand to the frame, which replaces this page;
 * every other command goes to the header handling.
 */
#include "shell/CBaseWndStep.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "config/Language.h"
#include "config/TextLookup.h"
#include "shell/CMainfrm.h"
#include "shell/HomeLayout.h"
#include "shell/Navigation.h"
#include "shell/controls/CXCmdBtn.h"

namespace vesk::shell {
namespace {

constexpr quint32 kSuiteButton = 1112149;
constexpr quint32 kRestoreTileCommand = 45674;  // 111210 in the low 16 bits

QFont pageFont(int weight) {
    // Without a primary screen the font is sized for 96 DPI.
    int dpi = QGuiApplication::primaryScreen() ? qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()) : 96;
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(pageFontPointSize(dpi));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

}  // namespace

CBaseWndStep::CBaseWndStep(CMainfrm& frame) : Page(frame), normalFont_(pageFont(400)), boldFont_(pageFont(700)) {
    helpMenuFont_ = normalFont_;
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    // Created hidden; its command still reaches the page because it notifies its parent.
    addButton(kSuiteButton, QRect(13, 40, 32, 32), 63549, 63548, 63550, 63549)->hide();
    button(kSuiteButton)->setNotifyParent(true);

    introduction_ = new QLabel(this);
    introduction_->setObjectName(QStringLiteral("introduction"));
    introduction_->setGeometry(44, 130, 448, 80);
    introduction_->setWordWrap(true);
    introduction_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    introduction_->setFont(normalFont_);
    introduction_->setText(text("IDS_ABOUT_WDX"));

    // The operations' headings and descriptions are labels, so that a screen reader reads them.
    const int lineHeight = QFontMetrics(boldFont_).height();
    const struct {
        QRect rect;
        const char* key;
        bool heading;
    } texts[] = {
        {QRect(44, 223, 460, lineHeight), "IDS_BOLD_CLONE", true},  {QRect(44, 243, 456, 20), "IDS_CLONE_DES", false},
        {QRect(44, 295, 460, lineHeight), "IDS_BOLD_IMAGE", true},  {QRect(44, 313, 456, 30), "IDS_IMAGE_DES", false},
        {QRect(44, 357, 460, lineHeight), "IDS_BOLD_RESTORE", true}, {QRect(44, 383, 456, 30), "IDS_RESTORE_DES", false},
    };
    // Headings keep one line and sit at the top of their rect; descriptions wrap and are centred
    // vertically in their 20 or 30 pixel rect.
    for (const auto& [rect, key, heading] : texts) {
        auto* label = new QLabel(text(key), this);
        label->setObjectName(QString::fromLatin1(key));
        label->setGeometry(rect);
        label->setFont(heading ? boldFont_ : normalFont_);
        label->setAlignment(Qt::AlignLeft | (heading ? Qt::AlignTop : Qt::AlignVCenter));
        label->setWordWrap(!heading);
    }

    const QString cloud = cloudCaption();
    const HeaderLayout header = addHeaderButtons();
    // The header buttons are styled bold after addHeaderButtons has created them; calling button()
    // for them earlier would find nothing.
    button(kHelpButton)->setFont(boldFont_);
    button(kSettingsButton)->setFont(boldFont_);
    addLogoButton(QRect(44, 30, 300, 90));

    struct Tile {
        quint32 id;
        QRect rect;
        quint32 normal, hover, pressed;
        const char* caption;
    } tiles[] = {
        {kShowClonePage, QRect(599, 84, 359, 174), 63533, 63532, 63534, "IDS_DRIVECOPY"},
        {kShowImagePage, QRect(599, 268, 174, 174), 63536, 63535, 63537, "IDS_DRIVEIMAGE"},
        {kShowRestorePage, QRect(784, 268, 174, 174), 63539, 63538, 63540, "IDS_DRIVERESTORE"},
    };
    // Each tile reuses its normal picture as the fourth picture argument.
    for (const Tile& tile : tiles) {
        CXCmdBtn* button = addButton(tile.id, tile.rect, tile.normal, tile.hover, tile.pressed, tile.normal);
        button->setFont(boldFont_);
        button->setCaption(text(tile.caption));
        button->setDarkText(true);
        button->setNotifyParent(true);
    }

    // Placed at the cloud position that addHeaderButtons reports, with the same picture in all
    // four states.
    CXCmdBtn* cloudButton = addButton(kCloudButton, header.cloud, 50085, 50085, 50085, 50085);
    cloudButton->setCaption(cloud);
    cloudButton->setNotifyParent(true);
    cloudButton->hide();
    const quint32 social[] = {11275, 1276, 11277};
    for (int i = 0; i < 3; ++i) {
        // The three buttons get ids 11350 to 11352 and sit 36 pixels apart on the row y = 500: x =
        // 15, 51 and 87.
        CXCmdBtn* link = addButton(11350 + i, QRect(15 + 36 * i, 500, 16, 16), social[i], social[i], social[i], social[i]);
        link->setNotifyParent(true);
        link->hide();
    }
}

void CBaseWndStep::handleCommand(quint32 command) {
    switch (command) {
        case kShowClonePage:
        case kShowImagePage:
            frame().handleCommand(command);  // this page is gone afterwards
            return;
        // The restore tile's command arrives reduced to its low 16 bits, so it is translated to
        // the full restore-page command before the frame sees it.
        case kRestoreTileCommand:
            frame().handleCommand(kShowRestorePage);
            return;
        default:
            handleHeaderCommand(command);
            return;
    }
}

void CBaseWndStep::paintEvent(QPaintEvent* event) {
    // The home page keeps the frame at its one size.
    if (QWidget* window = this->window(); window != this && window->size() != QSize(CMainfrm::kWidth, CMainfrm::kHeight))
        window->resize(CMainfrm::kWidth, CMainfrm::kHeight);
    Page::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

}  // namespace vesk::shell
