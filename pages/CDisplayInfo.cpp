/*
 * Builds the confirmation dialog shown before a job: source and destination tables, the
 * operation's warning, the run's choice controls and, when given, red warnings about how the
 * destination is in use. The dialog's size is fixed: the base client size grows by however far the
 * choices and the warnings reach below their places. The answer buttons are placed only after
 * that, so they sit at the final bottom. Proceeding copies the choice controls' state into
 * choices_; the job is only read.
 */
#include "pages/CDisplayInfo.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "pages/ConfirmationRows.h"
#include "pages/PageLayout.h"
#include "pages/PageFonts.h"
#include "shell/controls/CXCmdBtn.h"
#include "shell/controls/CXListCtrl.h"

namespace vesk::pages {

// A '/' opens a path only at the start, after a space or after '('; a space, comma or ')' closes
// it. Inside a path a word joiner (U+2060) follows each '/' and '-', so in "(/a-b)" joiners follow
// the '/' and the '-', and the line wraps only at the spaces around it.
QString keepPathsWhole(const QString& text) {
    // A line may break after '/' or '-'; a word joiner there keeps "/media/usb-stick" on one line.
    QString kept;
    bool inPath = false;
    for (const QChar c : text) {
        if (c == u'/' && (kept.isEmpty() || kept.back().isSpace() || kept.back() == u'(')) inPath = true;
        else if (c.isSpace() || c == u',' || c == u')') inPath = false;
        kept += c;
        if (inPath && (c == u'/' || c == u'-')) kept += QChar(0x2060);
    }
    return kept;
}
namespace {

constexpr quint32 kSourceHeadingId = 111211;
constexpr quint32 kDestinationHeadingId = 111212;
constexpr quint32 kWarningId = 111254;
constexpr QColor kWarningRed(225, 0, 0);

// Each label gets its id as object name, a white filled background and the given text colour.
QLabel* addLabel(QWidget* parent, quint32 id, const QRect& rect, const QString& text, const QFont& font,
                 const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    label->setGeometry(rect);
    label->setFont(font);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

CDisplayInfo::CDisplayInfo(engine::TransferJob& job, config::Texts texts,
                           const std::vector<engine::MessageText>& warnings, QWidget* parent)
    : SmallDialog(parent),
      job_(job),
      texts_(std::move(texts)) {
    setObjectName(QStringLiteral("Information"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/63525.png")));
    // Both fonts are sized from the screen's DPI before any control is made, as every label, table
    // and button below uses them.
    const int points = confirmation::fontPointSize(screenDpi());
    normalFont_ = pageFont(points, QFont::Normal);
    boldFont_ = pageFont(points, QFont::Bold);

    const ConfirmationContent content = confirmationContent(job_);
    addLabel(this, kSourceHeadingId, confirmation::kSourceHeading, text("IDS_SOURCE"), boldFont_, QColor(0, 225, 0));
    addLabel(this, kDestinationHeadingId, confirmation::kDestinationHeading, text("IDS_DEST"), boldFont_, kWarningRed);
    QLabel* warning = addLabel(this, kWarningId, confirmation::kWarning, text(content.warningKey), normalFont_, Qt::black);
    warning->setWordWrap(true);
    warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fillTables(content);

    // The choices' rows after the first, and the warnings below them, push the buttons down.
    choiceControls_ = std::make_unique<RunChoiceControls>(this, job_.operationKind, texts_, normalFont_);
    // How far the choices reach below the option box: when layOut returns kOptionBox.bottom() + 1
    // the growth is 0; with 20 more, every later area moves down 20.
    const int choicesGrowth = choiceControls_->layOut(confirmation::kOptionBox.top()) - confirmation::kOptionBox.bottom() - 1;
    QSize client = confirmation::kClientSize;
    client.rheight() += choicesGrowth;
    if (!warnings.empty()) {
        QStringList lines;
        for (const engine::MessageText& shownWarning : warnings)
            lines << keepPathsWhole(QString::fromStdString(engine::shownText(shownWarning, texts_)));
        // The warnings start at their place moved down by the choices' growth, and their height is
        // what the wrapped text needs at that width, added to the client height.
        QRect area = confirmation::kUseWarnings.translated(0, choicesGrowth);
        useWarnings_ = addLabel(this, kUseWarningsId, area, lines.join(QLatin1Char('\n')), boldFont_, kWarningRed);
        useWarnings_->setWordWrap(true);
        useWarnings_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        area.setHeight(useWarnings_->heightForWidth(area.width()));
        useWarnings_->setGeometry(area);
        client.rheight() += area.height();
    }
    // The size is fixed before addAnswerButtons, which places the buttons from size().
    setFixedSize(client);
    const QString caption = text("IDS_CAPTION");
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Vesk Plenmar") : caption);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    addAnswerButtons();

    // Tab goes down the dialog: the tables, the choices, then the answers.
    QList<QWidget*> order = {sourceTable_, destinationTable_};
    order << choiceControls_->controls() << proceed_ << cancel_;
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

// Both buttons first take their layout rectangles; then, from Cancel's right edge, a Cancel 80
// wide spans right-80 to right, and a Proceed 90 wide ends 6 pixels left of it.
void CDisplayInfo::addAnswerButtons() {
    proceed_ = addAnswerButton(kProceedId, confirmation::proceedRect(size()), text("IDS_PROCEED"), true);
    cancel_ = addAnswerButton(kCancelId, confirmation::cancelRect(size()), text("IDS_CANCEL"), false);
    proceed_->setFont(normalFont_);
    cancel_->setFont(normalFont_);
    // Right to left from Cancel's place, each as wide as its caption in this language.
    int right = confirmation::cancelRect(size()).right() + 1;
    for (shell::CXCmdBtn* answer : {cancel_, proceed_}) {
        const int width = answer->captionFitWidth();
        answer->setGeometry(right - width, answer->y(), width, answer->height());
        right -= width + 6;
    }
}

void CDisplayInfo::fillTables(const ConfirmationContent& content) {
    sourceTable_ = addTable(shell::CXListCtrl::kSourceListId, confirmation::kSourceTable);
    for (const ConfirmationRow& row : content.source)
        sourceTable_->addRow({text(row.labelKey), QString::fromStdString(row.value)});
    destinationTable_ = addTable(shell::CXListCtrl::kDestinationListId, confirmation::kDestinationTable);
    for (const ConfirmationRow& row : content.destination)
        destinationTable_->addRow({text(row.labelKey), QString::fromStdString(row.value)});
    // The labels' column is as wide as the longest label of this language; the values take the rest.
    const QFontMetrics metrics(normalFont_);
    // At least 150 pixels, else the widest label plus 16: a label of 174 pixels makes it 190.
    int labelWidth = 150;
    for (shell::CXListCtrl* table : {sourceTable_, destinationTable_})
        for (int row = 0; row < table->rowCount(); ++row)
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(table->rowText(row, 0)) + 16);
    for (shell::CXListCtrl* table : {sourceTable_, destinationTable_}) {
        // Column 1 is set first, from the old column 0 width, so the two keep their sum: 150 + 255
        // with labels needing 190 become 190 + 215.
        table->setColumnWidth(1, table->columnWidth(0) + table->columnWidth(1) - labelWidth);
        table->setColumnWidth(0, labelWidth);
    }
}

QString CDisplayInfo::text(const char* key) const { return QString::fromStdString(texts_.get(key)); }

// Both tables start with a 150-pixel label column and a 255-pixel value column, which fillTables
// then rebalances.
shell::CXListCtrl* CDisplayInfo::addTable(quint32 id, const QRect& rect) {
    auto* table = new shell::CXListCtrl(id, this);
    table->setGeometry(rect);
    table->setFont(normalFont_);
    table->addColumn(text("IDS_TYPE"), 150);
    table->addColumn(text("IDS_INFO"), 255);
    table->setSortingEnabled(false);
    table->header()->setSectionsClickable(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A long image path keeps its start and its file name.
    table->setTextElideMode(Qt::ElideMiddle);
    return table;
}

// The choices are read from the controls before the dialog closes, so choices() returns them
// afterwards.
void CDisplayInfo::accept() {
    choices_ = choiceControls_->choices();
    QDialog::accept();
}

void CDisplayInfo::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the 1-pixel grey outline inside each frame rectangle.
    painter.drawRect(confirmation::kSourceFrame.adjusted(0, 0, -1, -1));
    painter.drawRect(confirmation::kDestinationFrame.adjusted(0, 0, -1, -1));
}

}  // namespace vesk::pages
