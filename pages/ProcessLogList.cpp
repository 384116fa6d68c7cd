/*
 * Keeps the run's log rows in rows_ as the engine gave them and shows each one as a three-column
 * item. append adds a batch of items at once and scrolls to the end. showIn rewrites the headings
 * and the first-column texts from rows_ when the language changes. logRows builds the saved log's
 * text from rows_ rather than from the shown items, so the saved log is in whatever language is
 * asked for, not the one on screen.
 */
#include "pages/ProcessLogList.h"

#include <QHeaderView>

#include "engine/RunLog.h"
#include "pages/PageLayout.h"

namespace vesk::pages {
namespace {

constexpr quint32 kLogListId = 111249;

// The row's first-column text in `texts`' language; both showing and refreshing go through here so
// that they agree.
QString shown(const engine::LogRow& row, const config::Texts& texts) {
    return QString::fromStdString(engine::rowText(row, texts));
}

}  // namespace

ProcessLogList::ProcessLogList(const QFont& font, QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QString::number(kLogListId));
    setGeometry(process::kLogList);
    setFont(font);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // The page paints the log's frame; the columns fill the list exactly.
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setColumnCount(3);
    // 300 + 300 + 179 = 779, exactly the width of process::kLogList (121 to 900), so no horizontal
    // scroll bar appears.
    header()->resizeSection(0, 300);
    header()->resizeSection(1, 300);
    header()->resizeSection(2, 179);
    headerItem()->setTextAlignment(1, Qt::AlignCenter);
    headerItem()->setTextAlignment(2, Qt::AlignCenter);
}

void ProcessLogList::append(const std::vector<engine::LogRow>& rows, const config::Texts& texts) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const engine::LogRow& row : rows) {
        auto* item = new QTreeWidgetItem(
            {shown(row, texts), QString::fromStdString(row.sectorText), QString::fromStdString(row.timeText)});
        // Only rows with values get a tooltip of their whole text. showIn later refreshes only
        // tooltips that are not empty, so this choice lasts across language changes.
        if (!row.values.empty()) item->setToolTip(0, item->text(0));
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
        items.append(item);
    }
    // Kept in the same order as the items, so item i in showIn is rows_[i].
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    addTopLevelItems(items);
    ++batches_;
    scrollToBottom();
}

void ProcessLogList::showIn(const config::Texts& texts) {
    auto text = [&](const char* key) { return QString::fromStdString(texts.get(key)); };
    setHeaderLabels({text("IDS_LOG_PROCESS"), text("IDS_LOG_SECTOR"), text("IDS_LOG_TIME")});
    setAccessibleName(text("IDS_PROCESS_INFO"));
    // Bounded by both counts, so a mismatch between items and rows_ skips the extra entries
    // instead of indexing past rows_.
    for (int i = 0; i < topLevelItemCount() && i < static_cast<int>(rows_.size()); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        item->setText(0, shown(rows_[static_cast<std::size_t>(i)], texts));
        if (!item->toolTip(0).isEmpty()) item->setToolTip(0, item->text(0));
    }
}

std::string ProcessLogList::logRows(const config::Texts& texts) const {
    std::string text;
    for (const engine::LogRow& row : rows_)
        text += engine::runLogRow(engine::rowText(row, texts), row.sectorText, row.timeText, row.systemError);
    return text;
}

}  // namespace vesk::pages
