// The disk list: a click is reported after the tick box has toggled, a double-click is no more than
// its first click, a right click only moves the remembered row, and header clicks sort by column.

#include <QHeaderView>
#include <QStyledItemDelegate>

#include "ControlsTestMain.h"
#include "shell/controls/CXListCtrl.h"
#include "tests/shell/ListTickBox.h"

using vesk::shell::CXListCtrl;

namespace {

// Page is a 760 x 220 window with a 740 x 200 list at (10, 10): five 140-wide columns, tick boxes
// on, and three disk rows, all unticked.
struct Page {
    QWidget window;
    CXListCtrl* list;

    // It defaults to the source list id; the clicks test passes other ids to see which lists
    // report.
    explicit Page(quint32 id = CXListCtrl::kSourceListId) {
        window.resize(760, 220);
        list = new CXListCtrl(id, &window);
        list->setGeometry(10, 10, 740, 200);
        list->setCheckBoxes(true);
        for (const char* header : {"Disk", "Model", "Size", "Serial number", "Total sectors"})
            list->addColumn(QString::fromLatin1(header), 140);
        list->addRow({"Drive# 0", "Disk A", "  7.452 GB", "S0", "15630336"});
        list->addRow({"Drive# 1", "Disk B", " 14.905 GB", "S1", "31260672"});
        list->addRow({"Drive# 2", "Disk C", "512.000 MB", "S2", "1048576"});
        window.show();
    }

    // Points in the list's viewport, for the window system.
    QPoint toWindow(QPoint viewportPos) const { return list->viewport()->mapTo(&window, viewportPos); }

    QPoint tickBox(int row) const { return vesk::test::tickBoxCentre(list, row); }
    // The centre of the column 1 cell, which is clear of the tick box in column 0.
    QPoint label(int row) const { return list->visualRect(list->model()->index(row, 1)).center(); }
    // The test relies on the three rows ending above this point, 5 pixels above the viewport's
    // bottom.
    QPoint belowRows() const { return QPoint(100, list->viewport()->height() - 5); }
};

}  // namespace

class CXListCtrlTest : public QObject {
    Q_OBJECT

private slots:
    void clicks_data();
    void clicks();
    void rightClickIsOnlyRemembered();
    void sortByColumn_data();
    void sortByColumn();
    void headerClicksSortAndReverse();
};

void CXListCtrlTest::clicks_data() {
    QTest::addColumn<quint32>("listId");
    QTest::addColumn<QString>("where");   // "box", "label" or "below"
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("ticked");     // row 1 afterwards
    QTest::addColumn<int>("reports");     // row-click signals

    // Source and destination lists report row clicks; the list with id 111240 does not, but its
    // tick still toggles.
    const quint32 source = CXListCtrl::kSourceListId;
    QTest::newRow("tick box") << source << "box" << false << true << 1;
    QTest::newRow("label") << source << "label" << false << false << 1;
    // A double-click on the box toggles it only once, leaving it ticked, and reports once.
    QTest::newRow("tick box, double-click") << source << "box" << true << true << 1;
    QTest::newRow("label, double-click") << source << "label" << true << false << 1;
    QTest::newRow("below the rows") << source << "below" << false << false << 0;
    QTest::newRow("destination list") << CXListCtrl::kDestinationListId << "box" << false << true << 1;
    QTest::newRow("other list") << quint32(111240) << "box" << false << true << 0;
}

void CXListCtrlTest::clicks() {
    QFETCH(quint32, listId);
    QFETCH(QString, where);
    QFETCH(bool, doubleClick);
    QFETCH(bool, ticked);
    QFETCH(int, reports);

    Page page(listId);
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    CXListCtrl* list = page.list;
    // Row 2 is ticked beforehand so the test can show that the click changes no other row.
    list->setChecked(2, true);

    // What the page would see while handling the click.
    QList<std::pair<int, bool>> seen;
    QList<QPoint> screenPositions;
    // The tick state is read inside the handler, so it records what a page would see at the moment
    // of the report.
    connect(list, &CXListCtrl::rowClicked, list, [&](int row, QPoint screenPos) {
        seen.append({row, list->isChecked(row)});
        screenPositions.append(screenPos);
    });
    int activations = 0;
    // Neither the double-click signal nor activation may fire, not even for a double-click.
    connect(list, &QTreeWidget::itemDoubleClicked, list, [&] { ++activations; });
    connect(list, &QTreeWidget::itemActivated, list, [&] { ++activations; });

    const QPoint point = where == "box" ? page.tickBox(1) : where == "label" ? page.label(1) : page.belowRows();
    if (doubleClick)
        QTest::mouseDClick(page.window.windowHandle(), Qt::LeftButton, {}, page.toWindow(point));
    else
        QTest::mouseClick(page.window.windowHandle(), Qt::LeftButton, {}, page.toWindow(point));

    QCOMPARE(list->isChecked(1), ticked);
    QVERIFY(list->isChecked(2));
    QVERIFY(!list->isChecked(0));
    QCOMPARE(seen.size(), reports);
    QCOMPARE(activations, 0);
    if (reports > 0) {
        QCOMPARE(seen[0].first, 1);
        QCOMPARE(seen[0].second, ticked);  // the tick had already changed
        // The reported position is the click point mapped to global screen coordinates.
        QCOMPARE(screenPositions[0], list->viewport()->mapToGlobal(point));
    }
    // A left click below the rows clears the remembered row to -1.
    QCOMPARE(list->lastClickedRow(), where == "below" ? -1 : 1);
}

void CXListCtrlTest::rightClickIsOnlyRemembered() {
    Page page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    QSignalSpy reports(page.list, &CXListCtrl::rowClicked);
    QCOMPARE(page.list->lastClickedRow(), -1);

    // A right click on row 2's tick box only remembers the row: the box stays unticked and nothing
    // is reported.
    QTest::mouseClick(page.window.windowHandle(), Qt::RightButton, {}, page.toWindow(page.tickBox(2)));
    QCOMPARE(page.list->lastClickedRow(), 2);
    QVERIFY(!page.list->isChecked(2));
    QCOMPARE(reports.count(), 0);

    // A right click below the rows clears the remembered row.
    QTest::mouseClick(page.window.windowHandle(), Qt::RightButton, {}, page.toWindow(page.belowRows()));
    QCOMPARE(page.list->lastClickedRow(), -1);
    QCOMPARE(reports.count(), 0);
}

void CXListCtrlTest::sortByColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("sorted");

    // Labels sort by their number, so "Drive# 10" comes after "Drive# 2".
    QTest::newRow("labels by number") << 0 << true << QStringList{"Drive# 10", "Drive# 2", "Drive# 1"}
                                      << QStringList{"Drive# 1", "Drive# 2", "Drive# 10"};
    // Sizes sort by their unit first: KB, then MB, then GB, whatever the number in front.
    QTest::newRow("sizes by unit") << 2 << true << QStringList{"  1.000 GB", "512.000 MB", "  2.500 KB"}
                                   << QStringList{"  2.500 KB", "512.000 MB", "  1.000 GB"};
    // Models sort naturally and without regard to case: "disk 9" before "Disk 10".
    QTest::newRow("models, natural") << 1 << true << QStringList{"Disk 10", "disk 9", "Array"}
                                     << QStringList{"Array", "disk 9", "Disk 10"};
    // Serials sort as plain text, character by character, so "A10" comes before "a9" although 10
    // is greater than 9.
    QTest::newRow("serials, plain text") << 3 << true << QStringList{"b2", "a9", "A10"}
                                         << QStringList{"A10", "a9", "b2"};
    // 10000000000 is more than 32 bits can hold, yet it must still sort after 1000.
    QTest::newRow("sectors beyond 32 bits") << 4 << true << QStringList{"1000", "10000000000", "999"}
                                            << QStringList{"999", "1000", "10000000000"};
    QTest::newRow("sectors, descending") << 4 << false << QStringList{"1000", "10000000000", "999"}
                                         << QStringList{"10000000000", "1000", "999"};
}

void CXListCtrlTest::sortByColumn() {
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, sorted);

    QWidget page;
    CXListCtrl list(CXListCtrl::kSourceListId, &page);
    list.setCheckBoxes(true);
    for (int c = 0; c < 5; ++c)
        list.addColumn(QString::number(c), 100);
    for (const QString& text : texts) {
        // Other columns hold "x", so only the chosen column can decide the order.
        QStringList row(5, QStringLiteral("x"));
        row[column] = text;
        list.addRow(row);
    }
    list.setChecked(0, true);  // the tick travels with its row

    list.SortList(column, ascending);
    QStringList result;
    for (int row = 0; row < list.rowCount(); ++row)
        result << list.rowText(row, column);
    QCOMPARE(result, sorted);
    // The ticked row must end up at the new position of the first input text.
    QVERIFY(list.isChecked(sorted.indexOf(texts[0])));
    // The header's sort indicator must show the column and the order used.
    QCOMPARE(list.header()->sortIndicatorSection(), column);
    QCOMPARE(list.header()->sortIndicatorOrder(), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CXListCtrlTest::headerClicksSortAndReverse() {
    Page page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    QHeaderView* header = page.list->header();
    // 20 pixels into the Size section at mid height, mapped to window coordinates for the window
    // system click.
    const QPoint sizeHeader = header->mapTo(&page.window, QPoint(header->sectionViewportPosition(2) + 20, header->height() / 2));
    auto column = [&page](int c) {
        QStringList texts;
        for (int row = 0; row < page.list->rowCount(); ++row)
            texts << page.list->rowText(row, c);
        return texts;
    };

    QTest::mouseClick(page.window.windowHandle(), Qt::LeftButton, {}, sizeHeader);
    // The first click sorts ascending by unit (512 MB, then 7.452 GB, then 14.905 GB), and the
    // second click reverses that order.
    QCOMPARE(column(2), (QStringList{"512.000 MB", "  7.452 GB", " 14.905 GB"}));
    QTest::mouseClick(page.window.windowHandle(), Qt::LeftButton, {}, sizeHeader);
    QCOMPARE(column(2), (QStringList{" 14.905 GB", "  7.452 GB", "512.000 MB"}));
}

VESK_CONTROLS_TEST_MAIN(CXListCtrlTest)
#include "CXListCtrlTest.moc"
