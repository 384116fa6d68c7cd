/*
 * Builds the confirmation dialog's run-choice widgets as children of the dialog, choosing which
 * ones exist by the operation. layOut stacks them from a given top down and returns the bottom, so
 * the dialog can grow by the rows. choices() reads them back into RunChoices. A control that an
 * operation lacks stays null, and the code checks it for null before use. verifyBox_ and hashBox_
 * are made for every operation.
 */
#include "pages/RunChoiceControls.h"

#include <algorithm>

#include "pages/PageLayout.h"

namespace vesk::pages {
namespace {

constexpr int kSmallestPointSize = 7;

// Shrinks the face of `widget` until it wants no more than its width.
void fitFace(QWidget* widget) {
    QFont font = widget->font();
    // Steps down one point at a time and stops at 7 points even if the text still does not fit.
    while (widget->sizeHint().width() > widget->width() && font.pointSize() > kSmallestPointSize) {
        font.setPointSize(font.pointSize() - 1);
        widget->setFont(font);
    }
}

}  // namespace

RunChoiceControls::RunChoiceControls(QWidget* dialog, engine::OperationKind operation, const config::Texts& texts,
                                     const QFont& font)
    : dialog_(dialog), texts_(texts), font_(font) {
    using engine::OperationKind;
    if (operation == OperationKind::Image) {
        formatLabel_ = new QLabel(text("IDS_IMAGE_FORMAT"), dialog);
        formatLabel_->setFont(font_);
        formatBox_ = new QComboBox(dialog);
        formatBox_->setObjectName(QStringLiteral("imageFormat"));
        formatBox_->setFont(font_);
        // In the order of Format.
        formatBox_->addItems({text("IDS_FORMAT_COMPRESSED"), text("IDS_FORMAT_RAW"), text("IDS_FORMAT_PLAIN")});
        // Starts on Raw, the middle entry. The list's indices match Format, which choices()
        // compares against.
        formatBox_->setCurrentIndex(Raw);
        // The accessible name is the label's text without its colon and surrounding spaces.
        formatBox_->setAccessibleName(formatLabel_->text().remove(QLatin1Char(':')).trimmed());
        formatLabel_->setBuddy(formatBox_);
    }
    // Off unless asked for: reading the copy back takes as long again.
    verifyBox_ = addBox("IDS_VERIFY_OPTION");
    hashBox_ = addBox("IDS_HASH_OPTION");
    // A restore gets no used-only box, so usedOnlyBox_ stays null and choices() reports usedOnly
    // as false.
    if (operation != OperationKind::Restore) usedOnlyBox_ = addBox("IDS_USED_ONLY_OPTION");
    if (operation == OperationKind::Clone) {
        cloneNote_ = new QLabel(text("IDS_USED_ONLY_CLONE_NOTE"), dialog);
        cloneNote_->setObjectName(QStringLiteral("usedOnlyCloneNote"));
        cloneNote_->setFont(font_);
        cloneNote_->setWordWrap(true);
        cloneNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        cloneNote_->hide();
        // The note follows the box's tick. Only a clone has both the box and the note, so the
        // connection is made only here.
        QObject::connect(usedOnlyBox_, &QCheckBox::toggled, cloneNote_, &QLabel::setVisible);
    }
}

QString RunChoiceControls::text(const char* key) const { return QString::fromStdString(texts_.get(key)); }

QCheckBox* RunChoiceControls::addBox(const char* key) {
    auto* box = new QCheckBox(text(key), dialog_);
    box->setObjectName(QString::fromLatin1(key));
    box->setFont(font_);
    box->setAccessibleName(box->text());
    return box;
}

int RunChoiceControls::layOut(int top) {
    const int left = confirmation::kOptionBox.left();
    const int right = confirmation::kOptionRowRight;
    const int height = confirmation::kOptionBox.height();
    if (formatBox_ != nullptr) {
        formatLabel_->setGeometry(left, top, formatLabel_->sizeHint().width(), height);
        fitFace(formatLabel_);
        // geometry().right() is the label's last pixel, hence the + 1. A label at 13 that is 100
        // wide ends at 112, so with a gap of 12 the box starts at 113 + 6 = 119. Its width is
        // clamped so it ends by kOptionRowRight.
        const int boxLeft = formatLabel_->geometry().right() + 1 + confirmation::kOptionGap / 2;
        formatBox_->setGeometry(boxLeft, top, std::min(formatBox_->sizeHint().width(), right - boxLeft), height);
        fitFace(formatBox_);
        top += confirmation::kOptionRowHeight;
    }
    for (QCheckBox* box : {verifyBox_, hashBox_, usedOnlyBox_}) {
        if (box == nullptr) continue;
        // Each box spans 13 to 410 at the option box's height of 21. Rows are 23 apart, which
        // leaves 2 pixels between them.
        box->setGeometry(left, top, right - left, height);
        fitFace(box);
        top += confirmation::kOptionRowHeight;
    }
    if (cloneNote_ != nullptr) {
        // Its room is kept while it is hidden, so that ticking the box moves nothing.
        const int width = right - left;
        // heightForWidth gives the wrapped text's height at this width, so a longer translation
        // takes more lines and pushes the returned bottom further down.
        cloneNote_->setGeometry(left, top, width, cloneNote_->heightForWidth(width));
        top += cloneNote_->height();
    }
    return top;
}

engine::RunChoices RunChoiceControls::choices() const {
    engine::RunChoices chosen;
    if (formatBox_ != nullptr) {
        // Raw is the case where neither compress nor plain is set.
        chosen.compress = formatBox_->currentIndex() == Compressed;
        chosen.plain = formatBox_->currentIndex() == Plain;
    }
    chosen.verify = verifyBox_->isChecked();
    chosen.hash = hashBox_->isChecked();
    // Null for a restore, which has no such box.
    chosen.usedOnly = usedOnlyBox_ != nullptr && usedOnlyBox_->isChecked();
    return chosen;
}

QList<QWidget*> RunChoiceControls::controls() const {
    QList<QWidget*> shown;
    // Only input controls, in the order formatBox, verify, hash, used-only. Labels and the clone
    // note take no focus.
    for (QWidget* control : std::initializer_list<QWidget*>{formatBox_, verifyBox_, hashBox_, usedOnlyBox_})
        if (control != nullptr) shown << control;
    return shown;
}

}  // namespace vesk::pages
