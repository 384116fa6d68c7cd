#pragma once

#include <QPoint>
#include <QStringList>
#include <QTreeWidget>

namespace vesk::shell {

// The pages' disk and log lists: a report view (one line per row, one header per column) with
// optional tick boxes and full-row selection. Every change of a tick that the user makes, by mouse
// or by Space, is reported as tickChanged; ticks the program sets are not. A left click on a row
// of the source or destination disk list is reported after a tick box under the pointer has
// toggled; a double-click does nothing; a right click only moves the remembered row. A header
// click sorts by that column.
class CXListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr quint32 kSourceListId = 111250;
    static constexpr quint32 kDestinationListId = 111251;

    // How a column's texts compare when the list is sorted by it.
    enum class SortType {
        Natural = 1,   // without case; runs of digits compare by value ("Disk 2" < "Disk 10")
        Quantity = 2,  // by the first number, scaled by a following KB/MB/GB/TB (units of 1,024)
        Text = 3,      // without case
    };

    CXListCtrl(quint32 id, QWidget* parent);

    quint32 id() const { return m_id; }

    void setCheckBoxes(bool on);
    bool checkBoxes() const { return m_checkBoxes; }

    void addColumn(const QString& header, int width, Qt::Alignment alignment = Qt::AlignLeft);
    // Returns the index of the new row.
    int addRow(const QStringList& texts);
    int rowCount() const { return topLevelItemCount(); }
    QString rowText(int row, int column) const;
    bool isChecked(int row) const;
    // Sets a tick without reporting it.
    void setChecked(int row, bool ticked);
    // Ticks a row as the user would: the change is reported.
    void tickRow(int row);
    void clearRows() { clear(); }

    // Row under the last left or right press; -1 before any, or when it missed the rows.
    int lastClickedRow() const { return m_lastRow; }

    static SortType sortTypeFor(int column);
    static int compareTexts(SortType type, const QString& a, const QString& b);
    void SortList(int column, bool ascending);
    int sortColumn() const { return m_sortColumn; }

signals:
    // The mouse click on a row of list 111250 (source) or 111251 (destination).
    void rowClicked(int row, QPoint screenPos);
    // The user ticked or unticked a row.
    void tickChanged(int row, bool ticked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int rowAt(const QPoint& viewportPos) const;
    void reportTickChange(QTreeWidgetItem* item, int column);

    quint32 m_id;
    bool m_checkBoxes = false;
    int m_columnCount = 0;
    int m_lastRow = -1;
    int m_pressRow = -1;
    bool m_swallowRelease = false;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
};

}  // namespace vesk::shell
