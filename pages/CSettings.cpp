/*
 * Edits the job's bad-sector settings in a small fixed-size dialog with two spin boxes. Each box
 * starts at the job's value, or at the class default while the job holds 0. accept writes both
 * values back into the job; Cancel writes nothing. paintEvent draws the two labels, shrinking a
 * label's font until it fits beside its box.
 */
#include "pages/CSettings.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "pages/PageFonts.h"
#include "pages/PageLayout.h"
#include "shell/controls/CXCmdBtn.h"

namespace vesk::pages {

CSettings::CSettings(engine::TransferJob& job, config::Texts texts, QWidget* parent)
    : SmallDialog(parent),
      job_(job),
      texts_(std::move(texts)),
      font_(pageFont(10)) {
    setObjectName(QStringLiteral("Settings"));
    setFixedSize(settings::kClientSize);
    setWindowIcon(QIcon(QStringLiteral(":/icons/63525.png")));
    const QString caption = text("IDS_CAPTION");
    // Falls back to a fixed title when the language has no caption text.
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Vesk Plenmar") : caption);

    // Captions right-aligned in six characters, as short captions have always been shown.
    auto padded = [this](const char* key) { return QStringLiteral("%1").arg(text(key), 6); };
    ok_ = addAnswerButton(kOkId, confirmation::proceedRect(size()), padded("IDS_OK"), true);
    cancel_ = addAnswerButton(kCancelId, confirmation::cancelRect(size()), padded("IDS_CANCEL"), false);

    const int retries = job_.retryCount.load();
    const int skipRange = job_.skipRange.load();
    // Limits are 0 to 10 retries and 0 to 100 skipped units; the job's values are read with
    // load().
    retry_ = addSpin(settings::kRetryBox, 10, retries != 0 ? retries : kDefaultRetries);
    retry_->setObjectName(QStringLiteral("111255"));
    skip_ = addSpin(settings::kSkipBox, 100, skipRange != 0 ? skipRange : kDefaultSkipRange);
    skip_->setObjectName(QStringLiteral("111256"));
}

QString CSettings::text(const char* key) const { return QString::fromStdString(texts_.get(key)); }

QSpinBox* CSettings::addSpin(const QRect& rect, int maximum, int value) {
    auto* spin = new QSpinBox(this);
    spin->setGeometry(rect);
    spin->setFont(font_);
    spin->setRange(0, maximum);
    // Wrapping lets the arrow go from the maximum back to 0, and from 0 up to the maximum.
    spin->setWrapping(true);
    spin->setValue(value);
    // The value changes only by the arrows, never by typing.
    spin->findChild<QLineEdit*>()->setReadOnly(true);
    return spin;
}

void CSettings::accept() {
    QDialog::accept();
    // Both values go into the job together, and only on OK.
    job_.retryCount = retry_->value();
    job_.skipRange = skip_->value();
}

void CSettings::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    // A long translation gets a smaller face rather than running under the boxes.
    constexpr int kRoom = 245;
    for (const auto& [at, key] : {std::pair{settings::kRetryLabel, "IDS_RETRY"}, std::pair{settings::kSkipLabel, "IDS_SKIPRANGE"}}) {
        const QString label = text(key);
        QFont font = font_;
        // Shrinks one point at a time, never below 7. For example, a 10-point label 300 pixels
        // wide is tried at 9, then 8, then 7, and stays at 7 even if it is still too wide.
        while (font.pointSize() > 7 && QFontMetrics(font).horizontalAdvance(label) > kRoom)
            font.setPointSize(font.pointSize() - 1);
        painter.setFont(font);
        // The row height comes from the unshrunk font, so both labels stay at the same place
        // whatever size they are drawn at.
        painter.drawText(QRect(at, QSize(kRoom, QFontMetrics(font_).height())), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    painter.drawPixmap(QRect(settings::kIcon, QSize(96, 96)), QPixmap(QStringLiteral(":/icons/63525-96.png")));
}

}  // namespace vesk::pages
