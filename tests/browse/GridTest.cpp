// The record grid: Refresh, column widths, red rows, navigation and selection.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include "browse/RecordGrid.h"
#include "editor/EditorPanel.h"
#include "tests/support/WindowFixture.h"
#include "text/PasswordDigest.h"
#include "ui/StatusPanels.h"

using testing_support::Customer;
using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// Drives the grid by buttons, menu entries, wheel, clicks and keys, and checks that the dataset's
// cursor, the grid's current row and the record shown for editing go where they should. RecNo
// counts from one, the grid's rows from zero, so the same record has numbers one apart. Test
// records get balances of 0, 100, 200 and so on, far below the limit for red rows. Changes made to
// the database with ExecSql reach the grid only through Refresh.
std::vector<Customer> Customers(int n) {
    std::vector<Customer> all;
    for (int i = 0; i < n; ++i) all.push_back(MakeCustomer("客户", 100 * i));
    return all;
}

int Row(MainWindow& form) { return form.records().RecNo(); }

// Sends one wheel event to the middle of the viewport, which is the widget that receives wheel
// input in a scroll area. A distance of 120 is one notch; positive turns go towards the first
// record, negative ones towards the last.
void Wheel(browse::RecordGrid* grid, int distance) {
    const QPointF at(grid->viewport()->rect().center());
    QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, distance), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &event);
}

// Rows and columns count from zero here, and the point is in viewport coordinates, so clicks must
// go to the viewport and not to the grid.
QPoint CellCentre(browse::RecordGrid* grid, int row, int column) {
    return grid->visualRect(grid->model()->index(row, column)).center();
}

TEST(Grid, RefreshReloadsArrangesAndCounts) {
    WindowFixture w(Customers(3));
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    auto* grid = w.Find<browse::RecordGrid>("DBGrid1");
    const int widths[] = {50, 90, 40, 130, 60, 90, 90, 90, 90, 90, 90, 90, 90, 100};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(grid->columnWidth(i), widths[i]) << i;
    // A user's widening lasts until the next load.
    grid->horizontalHeader()->resizeSection(1, 200);
    // Deleting in the file alone leaves the grid as it was, so the width is still 200. The reload
    // then sets it back to 90 and counts two of the three records.
    testing_support::ExecSql(w.DbPath(), "delete from info where rowid=1");
    EXPECT_EQ(grid->columnWidth(1), 200);
    w.Find<QPushButton>("Refreshdata")->click();
    EXPECT_EQ(grid->columnWidth(1), 90);
    EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共有2 条记录"));
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("姓名"));
}

TEST(Grid, RowsAboveOneHundredThousandAreRed) {
    struct Case { std::vector<long long> balances; std::vector<bool> red; };
    // The limit itself is not red: 100001 is, 100000 is not. The sign counts too, so -200000 stays
    // plain beside a red 200000.
    const Case cases[] = {
        {{100001, 5}, {true, false}},
        {{500000}, {false}},  // a single row is never red
        {{100000, 1}, {false, false}},
        {{-5, 200000, -200000}, {false, true, false}},
    };
    for (const auto& c : cases) {
        std::vector<Customer> customers;
        for (long long b : c.balances) customers.push_back(MakeCustomer("客户", b));
        WindowFixture w(customers);
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        for (std::size_t i = 0; i < c.red.size(); ++i) {
            EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->isRedRow(static_cast<int>(i)), c.red[i]) << i;
        }
        // Drawing never moves the cursor.
        EXPECT_EQ(Row(w.Form()), 1);
    }
}

TEST(Grid, BalanceThatIsNotAWholeNumberIsNeverRed) {
    std::vector<Customer> customers = {MakeCustomer("a", 0), MakeCustomer("b", 0), MakeCustomer("c", 0)};
    // Both 200000.5 and 300000 exceed the limit, but only the second is a whole number and turns
    // red. The text abc must count as not red and raise no error.
    customers[0].balance = "abc";
    customers[1].balance = "200000.5";
    customers[2].balance = "300000";
    testing_support::TestFolder folder;
    ui::ScriptedDialogs dialogs;
    testing_support::CreateDatabase(folder.File("db.db"), text::passwordDigest("abc"), customers, "text");
    // The password is queued before start, which asks for it; it has to match the digest stored in
    // the database just created.
    dialogs.passwords = {"abc"};
    MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    ASSERT_EQ(form.start(), MainWindow::Outcome::Running);
    form.show();
    EXPECT_FALSE(testing_support::FindIn<browse::RecordGrid>(&form, "DBGrid1")->isRedRow(0));
    EXPECT_FALSE(testing_support::FindIn<browse::RecordGrid>(&form, "DBGrid1")->isRedRow(1));
    EXPECT_TRUE(testing_support::FindIn<browse::RecordGrid>(&form, "DBGrid1")->isRedRow(2));
    testing_support::FindIn<browse::RecordGrid>(&form, "DBGrid1")->grab();  // painting every cell reports nothing
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(Grid, NavigationStopsAtBothEnds) {
    WindowFixture w(Customers(3));
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    MainWindow& f = w.Form();
    struct Step { std::function<void()> act; int row; };
    // The steps build on each other, and each row is where the cursor stands afterwards. From row
    // 1, going back stays at 1, going on gives 2, and the double notch gives 3, where two more
    // attempts to go on change nothing.
    const Step steps[] = {
        {[&] { testing_support::FindIn<QPushButton>(&f, "ShangYiTiao")->click(); }, 1},
        {[&] { Wheel(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1"), 120); }, 1},
        {[&] { testing_support::FindIn<QPushButton>(&f, "XiaYiTiao")->click(); }, 2},
        {[&] { Wheel(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1"), -240); }, 3},  // two notches still move one row
        {[&] { testing_support::FindIn<QPushButton>(&f, "XiaYiTiao")->click(); }, 3},
        {[&] { Wheel(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1"), -120); }, 3},
        {[&] { testing_support::FindIn<QAction>(&f, "N18")->trigger(); }, 2},
        {[&] { testing_support::FindIn<QAction>(&f, "N7")->trigger(); }, 1},
        {[&] { testing_support::FindIn<QAction>(&f, "N17")->trigger(); }, 3},
        {[&] { testing_support::FindIn<QAction>(&f, "N19")->trigger(); }, 3},
        {[&] { testing_support::FindIn<QPushButton>(&f, "Firstrecord")->click(); }, 1},
        {[&] { testing_support::FindIn<QPushButton>(&f, "Lastrecord")->click(); }, 3},
    };
    int i = 0;
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(Row(f), s.row) << "step " << i;
        // The grid must follow the dataset at each step, so its zero-based row is one less than
        // RecNo.
        EXPECT_EQ(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1")->currentIndex().row(), s.row - 1) << "step " << i;
        ++i;
    }
    // Moving past either end is quietly ignored and reports nothing.
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

TEST(Grid, MovesOnAClosedDatasetReportTheError) {
    WindowFixture w(Customers(3));
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // Only the dataset is closed; the window runs on, so its controls still try to move.
    w.Form().records().Close();
    w.Find<QPushButton>("XiaYiTiao")->click();
    Wheel(w.Find<browse::RecordGrid>("DBGrid1"), -120);
    // One box comes from the button and one from the wheel, so both paths report the failure
    // instead of swallowing it.
    ASSERT_EQ(w.dialogs.boxes.size(), 2u);
    for (const auto& box : w.dialogs.boxes) {
        EXPECT_EQ(box.text, QStringLiteral("ASQLite3Query1: Cannot perform this operation on a closed dataset."));
        EXPECT_EQ(box.icon, ui::Icon::Error);
    }
}

TEST(Grid, LeftClickSelectsRightClickOnlyMoves) {
    WindowFixture w(Customers(3));
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    MainWindow& f = w.Form();
    // Row index 1 is the second record, so the cursor, the ID field and the status text all say 2.
    QTest::mouseClick(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1")->viewport(), Qt::LeftButton, {}, CellCentre(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1"), 1, 2));
    EXPECT_EQ(Row(f), 2);
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&f, "ID")->text(), QStringLiteral("2"));
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&f, "StatusBar1")->text(3), QStringLiteral("您选中了第2条记录"));

    // The right click takes the cursor to record 3 while the ID field still shows 2. Cursor and
    // selected record may therefore differ, and code must not take one for the other.
    QTest::mouseClick(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1")->viewport(), Qt::RightButton, {}, CellCentre(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1"), 2, 2));
    EXPECT_EQ(Row(f), 3);
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&f, "ID")->text(), QStringLiteral("2"));

    // A single click on the column titles is no click on a record and leaves the selection as it
    // was.
    QTest::mouseClick(testing_support::FindIn<browse::RecordGrid>(&f, "DBGrid1")->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&f, "ID")->text(), QStringLiteral("2"));
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&f, "StatusBar1")->text(3), QStringLiteral("您选中了第2条记录"));

    // Refresh puts the cursor on the first row and leaves the selection alone.
    testing_support::FindIn<QPushButton>(&f, "Refreshdata")->click();
    EXPECT_EQ(Row(f), 1);
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&f, "ID")->text(), QStringLiteral("2"));
}

TEST(Grid, ArrowKeysMoveTheCursor) {
    WindowFixture w(Customers(3));
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    QTest::keyClick(w.Find<browse::RecordGrid>("DBGrid1"), Qt::Key_Down);
    EXPECT_EQ(Row(w.Form()), 2);
    // Ctrl+End jumps to the last row, so the Up that follows must land on 2.
    QTest::keyClick(w.Find<browse::RecordGrid>("DBGrid1"), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Row(w.Form()), 3);
    QTest::keyClick(w.Find<browse::RecordGrid>("DBGrid1"), Qt::Key_Up);
    EXPECT_EQ(Row(w.Form()), 2);
}

TEST(Grid, FewerColumnsDoNotFailTheLoad) {
    WindowFixture w(Customers(2));
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // The new table is filled under another name and then takes the place of info, which now has
    // two columns where the window expects fourteen.
    testing_support::ExecSql(w.DbPath(), "create table t(a text, b text); insert into t values('x','y'),('z','w');"
                                         "drop table info; alter table t rename to info");
    w.Find<QPushButton>("Refreshdata")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->columnCount(), 2);
    EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共有2 条记录"));
    // There is no balance column to read any more, so the answer must be false and not an error.
    EXPECT_FALSE(w.Find<browse::RecordGrid>("DBGrid1")->isRedRow(0));
}

}  // namespace
