#include "app/DBGrid.h"
#include "WindowTestAccess.h"

#include "app/DataSource.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

#include "RecordingMessages.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable failure output for QString comparisons.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The list query of the window, bound to a grid through a data source as the
// window binds it, over a fresh database.
struct GridOnList {
    TestDatabase db;
    RecordingMessages messages;
    WiredStore wired{db.path()};
    store::Dataset &query = wired.list;
    DataSource source;
    DBGrid grid{platform::CodePage::byName("GBK")};

    GridOnList()
    {
        source.setDataSet(&query);
        grid.setDataSource(&source);
        grid.resize(657, 308);
    }

    // What RefreshFileList does to the list query.
    bool refresh() { return wired.refresh(); }

    // Adds rows named file1, file2, ... in one statement.
    void addNumberedRows(int count, bool enabled)
    {
        if (count <= 0)
            return;
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count)
                + ") INSERT INTO Kelvara(Namelot, FileEnable) SELECT CAST('file' || i AS BLOB), "
                + (enabled ? "1" : "0") + " FROM n");
    }

    QString cell(int row, int column) const { return grid.model()->index(row, column).data().toString(); }
    int viewRow() const { return grid.currentIndex().row(); }

    // Whether the whole of `row` can be seen in the data area.
    bool rowInSight(int row) const
    {
        const QRect rect = grid.visualRect(grid.model()->index(row, 0));
        return rect.isValid() && rect.top() >= 0 && rect.bottom() < grid.viewport()->height();
    }

    // Shows the grid in a window of its own with the keyboard focus on it.
    void showFocused()
    {
        grid.show();
        QApplication::setActiveWindow(&grid);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
        ASSERT_TRUE(grid.hasFocus());
    }
};

void expectOpenFooter(const DBGrid &grid, int count)
{
    EXPECT_EQ(grid.footerText(0), QStringLiteral("合计"));
    EXPECT_EQ(grid.footerText(1), QString::number(count));
    EXPECT_EQ(DBGridTestAccess::footerCount(grid), count);
}

void expectBlankFooter(const DBGrid &grid)
{
    EXPECT_EQ(grid.footerText(0), QString());
    EXPECT_EQ(grid.footerText(1), QString());
    EXPECT_EQ(DBGridTestAccess::footerCount(grid), 0);
}

TEST(DBGridTest, FooterIsBlankUntilTheQueryOpens)
{
    DBGrid unbound(platform::CodePage::byName("GBK"));
    expectBlankFooter(unbound);
    EXPECT_EQ(unbound.model()->rowCount(), 0);

    GridOnList list;
    list.db.addRows({"a", "b"}, true);
    expectBlankFooter(list.grid);
    EXPECT_EQ(list.grid.model()->rowCount(), 0);
    ASSERT_TRUE(list.refresh());
    expectOpenFooter(list.grid, 2);
}

TEST(DBGridTest, FooterCountsTheEnabledRowsOfTheOpenedQuery)
{
    struct Case {
        int enabled;
        int disabled;
    };
    for (const Case &c : std::vector<Case>{{0, 0}, {0, 3}, {1, 0}, {3, 0}, {3, 4}, {25, 2}}) {
        SCOPED_TRACE(std::to_string(c.enabled) + " enabled, " + std::to_string(c.disabled) + " disabled");
        GridOnList list;
        list.addNumberedRows(c.disabled, false);
        list.addNumberedRows(c.enabled, true);
        ASSERT_TRUE(list.refresh());
        expectOpenFooter(list.grid, c.enabled);
        EXPECT_EQ(list.grid.model()->rowCount(), c.enabled);
        EXPECT_EQ(list.viewRow(), c.enabled > 0 ? 0 : -1);
    }
}

TEST(DBGridTest, QueryOpenBeforeBindingIsCountedWhenBound)
{
    GridOnList list;
    list.addNumberedRows(4, true);
    list.grid.setDataSource(nullptr);
    ASSERT_TRUE(list.refresh());
    list.query.moveTo(2);
    expectBlankFooter(list.grid);

    list.grid.setDataSource(&list.source);
    expectOpenFooter(list.grid, 4);
    EXPECT_EQ(list.viewRow(), 2);

    list.source.setDataSet(nullptr);
    expectBlankFooter(list.grid);
    EXPECT_EQ(list.grid.model()->rowCount(), 0);
}

// The count is taken when the query opens and only then: rows written around
// the list query, by another process or through its own connection, and
// cursor moves leave it alone.
TEST(DBGridTest, CountChangesOnlyWhenTheQueryReopens)
{
    GridOnList list;
    list.db.addRows({"a", "b"}, true);
    ASSERT_TRUE(list.refresh());
    expectOpenFooter(list.grid, 2);

    list.db.addRows({"c", "d", "e"}, true);
    expectOpenFooter(list.grid, 2);
    EXPECT_EQ(list.grid.model()->rowCount(), 2);

    // The clear phase of a modify run: the listed rows disabled by key
    // through the list's own connection.
    store::filetable::RowDisabler(list.wired.connection).disable(1);
    list.query.moveTo(1);
    expectOpenFooter(list.grid, 2);
    EXPECT_EQ(list.grid.model()->rowCount(), 2);
    EXPECT_EQ(list.cell(0, 1), QStringLiteral("a"));

    list.db.addRows({"f"}, true);
    expectOpenFooter(list.grid, 2);

    ASSERT_TRUE(list.refresh());
    expectOpenFooter(list.grid, 5); // b, c, d, e, f
    EXPECT_EQ(list.grid.model()->rowCount(), 5);
    EXPECT_EQ(list.cell(0, 1), QStringLiteral("b"));
}

TEST(DBGridTest, FooterIsBlankWhileTheQueryIsClosed)
{
    GridOnList list;
    list.db.addRows({"a", "b", "c"}, true);
    ASSERT_TRUE(list.refresh());
    expectOpenFooter(list.grid, 3);

    list.query.close();
    expectBlankFooter(list.grid);
    EXPECT_EQ(list.grid.model()->rowCount(), 0);

    ASSERT_TRUE(list.refresh());
    expectOpenFooter(list.grid, 3);

    // A failed reopen leaves the query closed, and the footer blank.
    EXPECT_FALSE(reopen(list.query, QStringLiteral("Select * From Missing")));
    EXPECT_EQ(list.messages.log, QStringList{QStringLiteral("message: 数据库打开失败")});
    expectBlankFooter(list.grid);
    EXPECT_EQ(list.grid.model()->rowCount(), 0);
    EXPECT_EQ(list.viewRow(), -1);

    ASSERT_TRUE(list.refresh());
    expectOpenFooter(list.grid, 3);
}

TEST(DBGridTest, CellsShowTheNumberAndTheNameThroughTheCodePage)
{
    GridOnList list;
    const std::string gbkName = "\xCE\xC4\xBC\xFE.txt"; // 文件.txt in GBK
    list.db.addRows({"skipped"}, false);
    list.db.addRows({gbkName, "plain"}, true);
    ASSERT_TRUE(list.refresh());
    const QAbstractItemModel *model = list.grid.model();

    const int key = list.query.columnIndex(store::filetable::keyColumn);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(list.cell(row, 0), QString::number(list.query.valueAt(row, key).toLongLong()));
    EXPECT_EQ(list.cell(0, 0), QStringLiteral("2"));
    EXPECT_EQ(list.cell(0, 1), QStringLiteral("文件.txt"));
    EXPECT_EQ(list.cell(1, 1), QStringLiteral("plain"));

    // The same bytes read as UTF-8 are not valid: they show as replacement
    // characters, and show right again once the code page is GBK.
    list.grid.setCodePage(platform::CodePage::byName("UTF-8"));
    EXPECT_TRUE(list.cell(0, 1).contains(QChar(0xFFFD)));
    EXPECT_TRUE(list.cell(0, 1).endsWith(QStringLiteral(".txt")));
    list.grid.setCodePage(platform::CodePage::byName("GBK"));
    EXPECT_EQ(list.cell(0, 1), QStringLiteral("文件.txt"));

    for (int column = 0; column < 2; ++column) {
        const QModelIndex index = model->index(0, column);
        EXPECT_EQ(index.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        EXPECT_FALSE(model->flags(index) & Qt::ItemIsEditable);
        EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("文件编号"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("文件名称"));
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
}

TEST(DBGridTest, MissingFieldShowsEmptyCellsAndEveryRecordCounts)
{
    GridOnList list;
    list.db.addRows({"a", "b", "c"}, true);
    ASSERT_TRUE(
        reopen(list.query, QStringLiteral("Select FileIndex, FileEnable From Kelvara Where FileEnable = True")));
    expectOpenFooter(list.grid, 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(list.cell(row, 0).isEmpty());
        EXPECT_EQ(list.cell(row, 1), QString());
    }
}

TEST(DBGridTest, SettingsOfTheView)
{
    GridOnList list;
    list.grid.show();
    DBGrid &grid = list.grid;
    const QHeaderView *titles = grid.horizontalHeader();
    EXPECT_EQ(grid.columnWidth(0), 80);
    EXPECT_EQ(grid.columnWidth(1), 540);
    EXPECT_EQ(titles->visualIndex(0), 0);
    EXPECT_EQ(grid.verticalHeader()->width(), 11);
    EXPECT_TRUE(grid.verticalHeader()->isVisible());
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid.textElideMode(), Qt::ElideNone);
    EXPECT_FALSE(grid.tabKeyNavigation());
    EXPECT_TRUE(grid.showGrid());
    EXPECT_FALSE(grid.isSortingEnabled());
    EXPECT_TRUE(titles->sectionsMovable());
    EXPECT_FALSE(titles->sectionsClickable());
    EXPECT_EQ(titles->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(titles->sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_FALSE(titles->stretchLastSection());
}

// The view's current row is the query's cursor: a move by the program shows
// the new row and scrolls it into sight; a reopen goes back to the top.
TEST(DBGridTest, ViewFollowsTheCursorAndScrollsToIt)
{
    GridOnList list;
    list.addNumberedRows(200, true);
    list.grid.show();
    ASSERT_TRUE(list.refresh());
    EXPECT_EQ(list.viewRow(), 0);

    for (const int row : {150, 3, 199, 80}) {
        SCOPED_TRACE(row);
        list.query.moveTo(row);
        EXPECT_EQ(list.viewRow(), row);
        EXPECT_TRUE(list.grid.selectionModel()->isRowSelected(row, QModelIndex()));
        EXPECT_EQ(list.grid.selectionModel()->selectedRows().size(), 1);
        EXPECT_TRUE(list.rowInSight(row));
    }

    // A walk as the modify run makes it leaves the view on the last record.
    for (list.query.first(); !list.query.eof(); list.query.next()) {
    }
    EXPECT_EQ(list.viewRow(), 199);
    EXPECT_TRUE(list.rowInSight(199));

    ASSERT_TRUE(list.refresh());
    EXPECT_EQ(list.query.recNo(), 0);
    EXPECT_EQ(list.viewRow(), 0);
    EXPECT_EQ(list.grid.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(list.rowInSight(0));
}

TEST(DBGridTest, UserNavigationMovesTheCursor)
{
    GridOnList list;
    list.addNumberedRows(100, true);
    ASSERT_TRUE(list.refresh());
    ASSERT_NO_FATAL_FAILURE(list.showFocused());
    const int page = list.grid.viewport()->height() / list.grid.rowHeight(0);
    ASSERT_GT(page, 1);

    struct Step {
        Qt::Key key;
        int expected;
    };
    const std::vector<Step> steps = {
        {Qt::Key_Down, 1},   {Qt::Key_Down, 2}, {Qt::Key_Up, 1},     {Qt::Key_PageDown, 1 + page},
        {Qt::Key_PageUp, 1}, {Qt::Key_End, 99}, {Qt::Key_Down, 99},  {Qt::Key_PageDown, 99},
        {Qt::Key_Home, 0},   {Qt::Key_Up, 0},   {Qt::Key_PageUp, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(&list.grid, step.key);
        EXPECT_EQ(list.query.recNo(), step.expected);
        EXPECT_EQ(list.viewRow(), step.expected);
        EXPECT_TRUE(list.rowInSight(step.expected));
    }
    // Down on the last record added nothing.
    EXPECT_EQ(list.query.recordCount(), 100);
    EXPECT_EQ(list.db.rows().size(), 100u);

    // Left and Right scroll the columns sideways and leave the record alone.
    list.grid.setColumnWidth(1, 900);
    QApplication::processEvents();
    QScrollBar *sideways = list.grid.horizontalScrollBar();
    ASSERT_EQ(sideways->value(), 0);
    QTest::keyClick(&list.grid, Qt::Key_Right);
    const int right = sideways->value();
    EXPECT_GT(right, 0);
    QTest::keyClick(&list.grid, Qt::Key_Right);
    EXPECT_GT(sideways->value(), right);
    QTest::keyClick(&list.grid, Qt::Key_Left);
    QTest::keyClick(&list.grid, Qt::Key_Left);
    EXPECT_EQ(sideways->value(), 0);
    EXPECT_EQ(list.query.recNo(), 0);
    list.grid.setColumnWidth(1, 540);

    const QModelIndex third = list.grid.model()->index(3, 1);
    QTest::mouseClick(list.grid.viewport(), Qt::LeftButton, Qt::NoModifier, list.grid.visualRect(third).center());
    EXPECT_EQ(list.query.recNo(), 3);

    // A click with Ctrl held still selects the one row and never clears it.
    QTest::mouseClick(list.grid.viewport(), Qt::LeftButton, Qt::ControlModifier, list.grid.visualRect(third).center());
    EXPECT_EQ(list.query.recNo(), 3);
    EXPECT_TRUE(list.grid.selectionModel()->isRowSelected(3, QModelIndex()));

    const QPoint inside = list.grid.viewport()->rect().center();
    for (const auto &[notches, expected] : std::vector<std::pair<int, int>>{{-1, 4}, {-2, 6}, {1, 5}}) {
        QWheelEvent wheel(inside, list.grid.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.grid.viewport(), &wheel);
        EXPECT_EQ(list.query.recNo(), expected);
        EXPECT_EQ(list.viewRow(), expected);
    }
}

// None of these keys edits, inserts, deletes, searches or copies anything.
// Typing "4" or "1" would find a record by its number if typing searched.
TEST(DBGridTest, EditingKeysDoNothing)
{
    GridOnList list;
    list.db.addRows({"alpha", "beta", "xylophone", "omega"}, true);
    ASSERT_TRUE(list.refresh());
    ASSERT_NO_FATAL_FAILURE(list.showFocused());
    list.query.moveTo(1);
    const auto rowsBefore = list.db.rows();
    QApplication::clipboard()->setText(QStringLiteral("untouched"));

    struct Key {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const std::vector<Key> keys = {
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"F2", Qt::Key_F2, Qt::NoModifier},
        {"Insert", Qt::Key_Insert, Qt::NoModifier},
        {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
        {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"4", Qt::Key_4, Qt::NoModifier},
        {"1", Qt::Key_1, Qt::NoModifier},
        {"x", Qt::Key_X, Qt::NoModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
        {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier},
    };
    for (const Key &k : keys) {
        SCOPED_TRACE(k.name);
        QTest::keyClick(&list.grid, k.key, k.modifiers);
        EXPECT_EQ(list.query.recNo(), 1);
        EXPECT_EQ(list.viewRow(), 1);
        EXPECT_EQ(list.query.recordCount(), 4);
        EXPECT_EQ(list.grid.model()->rowCount(), 4);
        for (const QWidget *editor : list.grid.viewport()->findChildren<QWidget *>())
            EXPECT_FALSE(editor->isVisible());
        EXPECT_TRUE(list.grid.hasFocus());
        EXPECT_TRUE(list.grid.selectionModel()->isRowSelected(1, QModelIndex()));
    }
    EXPECT_EQ(list.db.rows(), rowsBefore);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    EXPECT_TRUE(list.messages.log.isEmpty());
}

TEST(DBGridTest, TabAndShiftTabLeaveTheGrid)
{
    TestDatabase db;
    db.addRows({"a", "b", "c"}, true);
    WiredStore wired(db.path());
    DataSource source;
    source.setDataSet(&wired.list);
    ASSERT_TRUE(wired.refresh());

    QWidget window;
    auto *before = new QLineEdit(&window);
    auto *grid = new DBGrid(platform::CodePage::byName("UTF-8"), &window);
    auto *after = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(grid);
    layout->addWidget(after);
    grid->setDataSource(&source);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(wired.list.recNo(), 0);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_EQ(wired.list.recNo(), 0);
}

// The footer's cells stand under the titles wherever the columns go, and the
// footer row stays at the bottom edge whatever the number of rows.
TEST(DBGridTest, FooterStaysUnderTheColumnsAndAtTheBottom)
{
    GridOnList list;
    DBGrid &grid = list.grid;
    grid.show();
    const QHeaderView *titles = grid.horizontalHeader();

    const auto expectAligned = [&](const char *when) {
        SCOPED_TRACE(when);
        for (int column = 0; column < 2; ++column) {
            const QRect footer = DBGridTestAccess::footerCellRect(grid, column);
            EXPECT_EQ(footer.left(), titles->x() + titles->sectionViewportPosition(column)) << column;
            EXPECT_EQ(footer.width(), titles->sectionSize(column)) << column;
        }
        const QRect data = grid.viewport()->geometry();
        const QRect footer = DBGridTestAccess::footerRect(grid);
        EXPECT_EQ(footer.top(), data.bottom() + 1);
        EXPECT_EQ(footer.left(), grid.verticalHeader()->x());
        EXPECT_EQ(footer.right(), data.right());
        const QWidget *sideways = grid.horizontalScrollBar()->parentWidget();
        const int edge = sideways->isVisible() ? sideways->y() : grid.contentsRect().bottom() + 1;
        EXPECT_EQ(footer.bottom() + 1, edge);
        EXPECT_GT(footer.height(), 0);
    };

    expectAligned("closed");
    ASSERT_TRUE(list.refresh());
    QApplication::processEvents();
    expectAligned("open and empty");
    list.addNumberedRows(100, true);
    ASSERT_TRUE(list.refresh());
    QApplication::processEvents();
    expectAligned("open with more rows than fit");

    grid.horizontalHeader()->resizeSection(0, 150);
    QApplication::processEvents();
    EXPECT_EQ(DBGridTestAccess::footerCellRect(grid, 1).left(), DBGridTestAccess::footerCellRect(grid, 0).right() + 1);
    expectAligned("first column widened");

    grid.horizontalHeader()->moveSection(1, 0);
    QApplication::processEvents();
    EXPECT_LT(DBGridTestAccess::footerCellRect(grid, 1).left(), DBGridTestAccess::footerCellRect(grid, 0).left());
    expectAligned("columns swapped");

    ASSERT_GT(grid.horizontalScrollBar()->maximum(), 0);
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    expectAligned("scrolled sideways");

    // Following the cursor scrolls up and down, never sideways, even when the
    // view's current cell is partly out of sight.
    grid.horizontalScrollBar()->setValue(0);
    const int sideways = grid.horizontalScrollBar()->value();
    list.query.moveTo(90);
    list.query.moveTo(5);
    EXPECT_TRUE(list.rowInSight(5));
    EXPECT_EQ(grid.horizontalScrollBar()->value(), sideways);
}

// Pixels in the interior of `rect` (its grid lines left out) that are not the
// background colour: the footer text drawn there.
int inkInside(const QImage &image, const QRect &rect, const QColor &background)
{
    int ink = 0;
    for (int y = rect.top() + 2; y < rect.bottom(); ++y)
        for (int x = rect.left() + 1; x < rect.right() - 1; ++x)
            if (image.pixelColor(x, y) != background)
                ++ink;
    return ink;
}

TEST(DBGridTest, FooterIsPaintedOnlyWhileOpenAndUnderItsColumns)
{
    GridOnList list;
    list.db.addRows({"a", "b"}, true);
    DBGrid &grid = list.grid;
    grid.show();
    const QColor base = grid.palette().color(QPalette::Base);

    QImage image = grid.grab().toImage();
    for (int column = 0; column < 2; ++column)
        EXPECT_EQ(inkInside(image, DBGridTestAccess::footerCellRect(grid, column), base), 0) << column;

    ASSERT_TRUE(list.refresh());
    image = grid.grab().toImage();
    for (int column = 0; column < 2; ++column) {
        const QRect cell = DBGridTestAccess::footerCellRect(grid, column);
        EXPECT_GT(inkInside(image, cell, base), 0) << column;
        EXPECT_NE(image.pixelColor(cell.right(), cell.center().y()), base) << column;
    }

    grid.horizontalHeader()->moveSection(1, 0);
    image = grid.grab().toImage();
    const QRect moved = DBGridTestAccess::footerCellRect(grid, 0);
    EXPECT_GT(inkInside(image, moved, base), 0);
    // Where "合计" stood before the move there is the count's cell now, and the
    // count "2" is drawn in its middle, not at its left.
    const QRect leftPart(DBGridTestAccess::footerCellRect(grid, 1).left(), moved.top(), 80, moved.height());
    EXPECT_EQ(inkInside(image, leftPart, base), 0);
}

// A name is drawn centred in its cell; one wider than the cell is cut at both
// edges and draws nothing past them.
TEST(DBGridTest, CellTextIsCentredAndCutAtBothEdges)
{
    GridOnList list;
    list.db.addRows({"ab", std::string(300, 'W')}, true);
    DBGrid &grid = list.grid;
    grid.show();
    ASSERT_TRUE(list.refresh());
    grid.clearFocus();
    const QColor base = grid.palette().color(QPalette::Base);
    const QImage image = grid.grab().toImage();
    const auto cellRect = [&](int row) {
        const QRect r = grid.visualRect(grid.model()->index(row, 1));
        return QRect(grid.viewport()->mapTo(&grid, r.topLeft()), r.size());
    };

    const QRect shortName = cellRect(0);
    const int third = shortName.width() / 3;
    EXPECT_EQ(inkInside(image, QRect(shortName.left(), shortName.top(), third, shortName.height()), base), 0);
    EXPECT_GT(inkInside(image, QRect(shortName.left() + third, shortName.top(), third, shortName.height()), base), 0);
    EXPECT_EQ(inkInside(image, QRect(shortName.right() - third, shortName.top(), third, shortName.height()), base), 0);

    const QRect longName = cellRect(1);
    EXPECT_GT(inkInside(image, QRect(longName.left(), longName.top(), 12, longName.height()), base), 0);
    EXPECT_GT(inkInside(image, QRect(longName.right() - 12, longName.top(), 12, longName.height()), base), 0);
    const QRect beyond(longName.right() + 2, longName.top(), 20, longName.height());
    if (beyond.right() < grid.viewport()->geometry().right()) {
        EXPECT_EQ(inkInside(image, beyond, base), 0);
    }
}

// A cut name can be read whole in its cell's tooltip, shown as the plain
// text it is; a name that fits has none.
TEST(DBGridTest, CutNameShowsWholeInItsTooltip)
{
    GridOnList list;
    const std::string longName = "<b>" + std::string(150, 'W') + ".txt";
    list.db.addRows({"ab", longName}, true);
    DBGrid &grid = list.grid;
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(list.refresh());
    const auto hover = [&](int row) {
        const QRect r = grid.visualRect(grid.model()->index(row, 1));
        // Near the cell's left end, which is in sight however wide it is.
        const QPoint at(r.left() + 10, r.center().y());
        QHelpEvent event(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &event);
    };

    hover(1);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), QString::fromStdString(longName));

    // A tooltip goes a moment after it is told to.
    const auto hidden = [] { return QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000); };
    hover(0);
    EXPECT_TRUE(hidden());

    // Widened until the name fits, the cell has no tooltip either.
    hover(1);
    ASSERT_TRUE(QToolTip::isVisible());
    grid.setColumnWidth(1, 3000);
    hover(1);
    EXPECT_TRUE(hidden());
}

// The first and the last pixel row of `rect` holding ink: a pixel, away from
// the cell's side lines, that is not the background colour. {-1, -1} if none.
std::pair<int, int> inkRows(const QImage &image, const QRect &rect, const QColor &background)
{
    std::pair<int, int> rows{-1, -1};
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left() + 1; x < rect.right() - 1; ++x)
            if (image.pixelColor(x, y) != background) {
                if (rows.first < 0)
                    rows.first = y;
                rows.second = y;
                break;
            }
    return rows;
}

// Ideographs keep a blank pixel row above and below them, in a data row and in
// the footer, also in a CJK font whose declared descent is smaller than its
// glyphs reach and at twice the size (as on a high-density screen).
TEST(DBGridTest, TextStandsClearOfTheLinesAboveAndBelow)
{
    for (const int pixels : {12, 24}) {
        SCOPED_TRACE(pixels);
        GridOnList list;
        list.db.addRows({"\xBA\xCF\xBC\xC6\xB9\xFAg"}, true); // 合计国g
        DBGrid &grid = list.grid;
        QFont font;
        font.setFamilies({QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")});
        font.setPixelSize(pixels);
        grid.setFont(font);
        grid.show();
        ASSERT_TRUE(list.refresh());
        grid.clearFocus();
        const QColor base = grid.palette().color(QPalette::Base);
        const QImage image = grid.grab().toImage();

        // A data row: its bottom pixel row is the grid line.
        const QRect r = grid.visualRect(grid.model()->index(0, 1));
        const QRect row(grid.viewport()->mapTo(&grid, r.topLeft()), r.size());
        const auto [rowFirst, rowLast] = inkRows(image, row.adjusted(0, 0, 0, -1), base);
        ASSERT_GE(rowFirst, 0);
        EXPECT_GT(rowFirst, row.top());
        EXPECT_LT(rowLast, row.bottom() - 1);

        // The footer: its top pixel row is the grid line, its bottom one the
        // edge of the grid's frame.
        for (int column = 0; column < 2; ++column) {
            const QRect cell = DBGridTestAccess::footerCellRect(grid, column);
            const auto [first, last] = inkRows(image, cell.adjusted(0, 1, 0, 0), base);
            ASSERT_GE(first, 0) << column;
            EXPECT_GT(first, cell.top() + 1) << column;
            EXPECT_LT(last, cell.bottom()) << column;
        }
    }
}

// The current row is drawn in the highlight colours while the grid has the
// focus, and like every other row without it.
TEST(DBGridTest, CurrentRowIsHighlightedOnlyWithTheFocus)
{
    GridOnList list;
    list.db.addRows({"a", "b", "c"}, true);
    ASSERT_TRUE(list.refresh());
    ASSERT_NO_FATAL_FAILURE(list.showFocused());
    list.query.moveTo(1);

    const QRect cell = list.grid.visualRect(list.grid.model()->index(1, 1));
    const QPoint probe = list.grid.viewport()->mapTo(&list.grid, cell.topLeft() + QPoint(3, 3));
    const QPalette palette = list.grid.palette();

    QImage image = list.grid.grab().toImage();
    EXPECT_EQ(image.pixelColor(probe), palette.color(QPalette::Active, QPalette::Highlight));

    list.grid.clearFocus();
    ASSERT_FALSE(list.grid.hasFocus());
    image = list.grid.grab().toImage();
    EXPECT_EQ(image.pixelColor(probe), palette.color(QPalette::Base));
}

// A very long list opens, moves and paints like a short one.
TEST(DBGridTest, HundredThousandRows)
{
    GridOnList list;
    list.addNumberedRows(100000, true);
    list.grid.show();
    ASSERT_TRUE(list.refresh());
    expectOpenFooter(list.grid, 100000);
    EXPECT_EQ(list.grid.model()->rowCount(), 100000);
    EXPECT_EQ(list.cell(99999, 1), QStringLiteral("file100000"));

    list.query.last();
    EXPECT_EQ(list.viewRow(), 99999);
    EXPECT_TRUE(list.rowInSight(99999));
    EXPECT_FALSE(list.grid.grab().isNull());
    list.query.moveTo(50000);
    EXPECT_TRUE(list.rowInSight(50000));
    EXPECT_FALSE(list.grid.grab().isNull());

    ASSERT_TRUE(list.refresh());
    EXPECT_EQ(list.viewRow(), 0);
    EXPECT_EQ(list.grid.verticalScrollBar()->value(), 0);
}

} // namespace
