/*
 * A single-selection, read-only table on QTreeWidget with optional tick boxes in column 0,
 * header-click sorting and row-click reporting. SortList takes every row out, stable-sorts the
 * rows by a comparison chosen per column and puts them back. User ticks arrive through itemChanged
 * and become tickChanged only when they differ from the tick stored under a private role, which
 * setChecked writes with signals blocked. The mouse handlers track the left-pressed row so that
 * rowClicked needs press and release on one row.
 */
#include "shell/controls/CXListCtrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <optional>
#include <utility>

namespace vesk::shell {

namespace {

// The tick a row had when it was last reported or set by the program.
constexpr int kReportedTickRole = Qt::UserRole + 40;

// Compares two digit runs by value without converting them (sector counts exceed 32 bits).
int compareDigitRuns(QStringView a, QStringView b) {
    // Leading zeros are dropped but one digit is kept, so "000" stays "0". A longer run is then
    // larger, and equal-length runs compare by character, which for digits is by value: "007"
    // against "12" becomes "7" against "12", so -1.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Splits both strings into alternating runs of digits and non-digits and compares them run by run,
// digits by value and other text without case; the first difference decides. "Drive 10" against
// "Drive 9" ties on "Drive ", then 10 > 9 gives 1.
int naturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit();
        const bool digitB = b[j].isDigit();
        qsizetype endA = i;
        qsizetype endB = j;
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        const QStringView runA = QStringView(a).mid(i, endA - i);
        const QStringView runB = QStringView(b).mid(j, endB - j);
        int result = 0;
        if (digitA && digitB)
            result = compareDigitRuns(runA, runB);
        else
            result = runA.compare(runB, Qt::CaseInsensitive);
        if (result != 0)
            return result < 0 ? -1 : 1;
        i = endA;
        j = endB;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// The first number of the text times its unit ("  7.452 GB", "Drive# 3", "1000").
std::optional<double> quantityOf(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && !text[start].isDigit())
        ++start;
    if (start == text.size())
        return std::nullopt;
    qsizetype end = start;
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.'))
        ++end;
    double value = text.mid(start, end - start).toDouble();
    const QString unit = text.mid(end).trimmed().left(2).toUpper();
    static const QStringList kUnits = {QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
                                       QStringLiteral("TB")};
    // Each pass multiplies by 1024 once more, so KB gives 1024, MB 1024², GB 1024³ and TB 1024⁴
    // times the number: "7.452 GB" is 7.452 × 1024³.
    for (qsizetype k = 0; k < kUnits.size(); ++k) {
        value *= 1024;
        if (unit == kUnits[k])
            return value;
    }
    // No known unit: the number is read again, because value has by now been multiplied four
    // times. "Drive# 3" gives 3.
    return text.mid(start, end - start).toDouble();
}

}  // namespace

CXListCtrl::CXListCtrl(quint32 id, QWidget* parent) : QTreeWidget(parent), m_id(id) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);  // rows keep the order they were added in until a header click
    setColumnCount(0);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    // A click on the column already sorted ascending turns it descending. Any other click,
    // including one on that column when it is descending, sorts ascending.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        SortList(column, !(column == m_sortColumn && m_sortAscending));
    });
    connect(this, &QTreeWidget::itemChanged, this, &CXListCtrl::reportTickChange);
}

void CXListCtrl::reportTickChange(QTreeWidgetItem* item, int column) {
    if (column != 0 || !m_checkBoxes || !(item->flags() & Qt::ItemIsUserCheckable)) return;
    const bool ticked = item->checkState(0) == Qt::Checked;
    // A tick equal to the one last reported or set, such as a repeated itemChanged or a state that
    // setChecked wrote, is not emitted again.
    if (item->data(0, kReportedTickRole).toBool() == ticked) return;
    {
        // Blocked because writing the role would otherwise raise itemChanged and re-enter this
        // method.
        const QSignalBlocker quiet(this);
        item->setData(0, kReportedTickRole, ticked);
    }
    emit tickChanged(indexOfTopLevelItem(item), ticked);
}

void CXListCtrl::setCheckBoxes(bool on) {
    const QSignalBlocker quiet(this);
    m_checkBoxes = on;
    for (int row = 0; row < rowCount(); ++row) {
        QTreeWidgetItem* item = topLevelItem(row);
        item->setFlags(on ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
        // Writing the row's own state back makes it explicit so the box is drawn; a row with none
        // reads as Unchecked. Turning off clears the state so the box disappears.
        if (on)
            item->setCheckState(0, item->checkState(0));
        else
            item->setData(0, Qt::CheckStateRole, QVariant());
    }
}

void CXListCtrl::addColumn(const QString& headerText, int width, Qt::Alignment alignment) {
    const int column = m_columnCount++;
    setColumnCount(m_columnCount);
    headerItem()->setText(column, headerText);
    // Kept on the header item, from which addRow copies it into each new row; vertical centring is
    // always added.
    headerItem()->setTextAlignment(column, alignment | Qt::AlignVCenter);
    setColumnWidth(column, width);
}

int CXListCtrl::addRow(const QStringList& texts) {
    const QSignalBlocker quiet(this);
    auto* item = new QTreeWidgetItem(this);
    for (int column = 0; column < texts.size(); ++column) {
        item->setText(column, texts[column]);
        if (column < m_columnCount)
            item->setTextAlignment(column, Qt::Alignment(headerItem()->textAlignment(column)));
    }
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (m_checkBoxes ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (m_checkBoxes)
        item->setCheckState(0, Qt::Unchecked);
    // Sorting stays off, so the new row is appended and this is the last index, even after a sort.
    return indexOfTopLevelItem(item);
}

QString CXListCtrl::rowText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? item->text(column) : QString();
}

bool CXListCtrl::isChecked(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr && item->checkState(0) == Qt::Checked;
}

void CXListCtrl::setChecked(int row, bool ticked) {
    // Does nothing while tick boxes are off. The reported tick is written with the state, so this
    // program write is not emitted as tickChanged.
    if (QTreeWidgetItem* item = topLevelItem(row); item != nullptr && m_checkBoxes) {
        const QSignalBlocker quiet(this);
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        item->setData(0, kReportedTickRole, ticked);
    }
}

void CXListCtrl::tickRow(int row) {
    // Unlike setChecked, signals stay on, so an unticked row yields tickChanged(row, true).
    if (QTreeWidgetItem* item = topLevelItem(row); item != nullptr && m_checkBoxes)
        item->setCheckState(0, Qt::Checked);  // reported through itemChanged
}

// Columns 1 and 4 sort naturally, column 3 as text without case, and every other column, 0
// included, by quantity.
CXListCtrl::SortType CXListCtrl::sortTypeFor(int column) {
    switch (column) {
    case 1:
    case 4:
        return SortType::Natural;
    case 3:
        return SortType::Text;
    default:
        return SortType::Quantity;
    }
}

int CXListCtrl::compareTexts(SortType type, const QString& a, const QString& b) {
    switch (type) {
    case SortType::Natural:
        return naturalCompare(a, b);
    case SortType::Text: {
        const int result = a.compare(b, Qt::CaseInsensitive);
        return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    case SortType::Quantity: {
        const std::optional<double> qa = quantityOf(a);
        const std::optional<double> qb = quantityOf(b);
        if (qa.has_value() != qb.has_value())
            return qa.has_value() ? 1 : -1;  // texts without a number first
        if (qa && *qa != *qb)
            return *qa < *qb ? -1 : 1;
        // Equal quantities fall back to natural order: "1 GB" and "1024 MB" both give 1024³, and
        // "1" < "1024" puts "1 GB" first.
        return naturalCompare(a, b);
    }
    }
    return 0;
}

void CXListCtrl::SortList(int column, bool ascending) {
    if (column < 0 || column >= m_columnCount)
        return;
    m_sortColumn = column;
    m_sortAscending = ascending;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);

    QList<QTreeWidgetItem*> rows;
    rows.reserve(rowCount());
    while (topLevelItemCount() > 0)
        rows.append(takeTopLevelItem(0));
    const SortType type = sortTypeFor(column);
    // Stable, so rows with equal texts keep their previous order in both directions; descending
    // tests result > 0 rather than reversing.
    std::stable_sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        const int result = compareTexts(type, a->text(column), b->text(column));
        return ascending ? result < 0 : result > 0;
    });
    addTopLevelItems(rows);
}

int CXListCtrl::rowAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void CXListCtrl::mousePressEvent(QMouseEvent* event) {
    m_swallowRelease = false;
    QTreeWidget::mousePressEvent(event);
    m_lastRow = rowAt(event->position().toPoint());
    m_pressRow = event->button() == Qt::LeftButton ? m_lastRow : -1;
}

void CXListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_swallowRelease) {
        // The release that ends a double-click: it must not toggle a tick box a second time.
        m_swallowRelease = false;
        event->accept();
        return;
    }
    // The view toggles a tick box on release, so the page hears of the click afterwards.
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || m_pressRow < 0)
        return;
    const int row = rowAt(event->position().toPoint());
    const int pressRow = std::exchange(m_pressRow, -1);
    // A release on another row, or on no row (-1), is not a click.
    if (row != pressRow)
        return;
    if (m_id == kSourceListId || m_id == kDestinationListId)
        emit rowClicked(row, event->globalPosition().toPoint());
}

void CXListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Ignored: a double-click neither toggles a tick box nor activates the row.
    m_swallowRelease = true;
    m_pressRow = -1;
    event->accept();
}

}  // namespace vesk::shell
