// The SQL editor shows what a statement did: its rows in the result grid
// (cut at the held limit, with a line saying so), how many rows a change
// touched, and the engine's own message when it failed.
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "maintenance/SqlPanel.h"
#include "tests/maintenance/MaintenanceFixture.h"
#include "text/Gbk.h"

namespace maintenance_test {
namespace {

// The editor's dataset is separate from the fixture's grid. It and the window are declared before
// the panel because the panel's constructor receives both.
class SqlResultTest : public MaintenanceFixture {
protected:
    SqlResultTest() : sqlQuery(database, "ASQLite3QuerySql"), panel(sqlQuery, view, &window) {
        window.resize(600, 500);
        window.show();
        panel.show();
    }

    // click() calls the connected slots before it returns, so the grid and the note can be read on
    // the next line.
    void Run(const QString& statement) {
        testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->setPlainText(statement);
        testing_support::FindIn<QPushButton>(&panel, "ButtonSqlRun")->click();
    }
    QTableView* Grid() { return testing_support::FindIn<QTableView>(&panel, "sqlResultGrid"); }
    QString Note() { return testing_support::FindIn<QLabel>(&panel, "sqlResultNote")->text(); }
    // Reads the model rather than the painted view, so it works for rows scrolled out of sight. An
    // invalid index gives an empty text, which then fails the comparison.
    QString Cell(int row, int column) { return Grid()->model()->index(row, column).data().toString(); }

    db::Dataset sqlQuery;
    QWidget window;
    maintenance::SqlPanel panel;
};

TEST_F(SqlResultTest, ASelectsRowsAreShownBelowTheMemo) {
    EXPECT_FALSE(Grid()->isVisible());
    // The descending order puts the last customer first, so the rows must follow the statement and
    // not the order of insertion. The extra column exists only in the result, which shows that
    // headers come from there too.
    Run(QStringLiteral("select %1, 'x' as extra from info order by rowid desc").arg(text::fromGbk(db::schema::kName)));
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_TRUE(Grid()->isVisible());
    EXPECT_GE(panel.height(), maintenance::SqlPanel::kHeightWithResult);
    EXPECT_GT(Grid()->geometry().top(), testing_support::FindIn<QWidget>(&panel, "MemoSql")->geometry().bottom());
    ASSERT_EQ(Grid()->model()->rowCount(), 3);
    ASSERT_EQ(Grid()->model()->columnCount(), 2);
    EXPECT_EQ(Grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("姓名"));
    EXPECT_EQ(Grid()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("extra"));
    EXPECT_EQ(Cell(0, 0), QStringLiteral("王五"));
    EXPECT_EQ(Cell(2, 0), QStringLiteral("张三"));
    EXPECT_EQ(Note(), QStringLiteral("查询结果共3行。"));
}

TEST_F(SqlResultTest, ALongResultIsCutWithALineSayingSo) {
    // The boundary lies between the first two cases: 10000 rows fit and are counted, while 10001
    // show the same 10000 and the note about the cut.
    const struct { int rows; QString note; int shown; } cases[] = {
        {maintenance::SqlPanel::kHeldRows, QStringLiteral("查询结果共10000行。"), 10000},
        {maintenance::SqlPanel::kHeldRows + 1, QStringLiteral("查询结果太多,只显示了前10000行,其余的行没有显示。"), 10000},
        {25000, QStringLiteral("查询结果太多,只显示了前10000行,其余的行没有显示。"), 10000},
    };
    for (const auto& c : cases) {
        // The recursion adds a row while i is below the bound, so it yields exactly the values 1
        // to c.rows, and row index 9999 must hold 10000.
        Run(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                           "select i from n").arg(c.rows));
        EXPECT_EQ(Grid()->model()->rowCount(), c.shown) << c.rows;
        EXPECT_EQ(Cell(c.shown - 1, 0), QString::number(c.shown)) << c.rows;
        EXPECT_EQ(Note(), c.note) << c.rows;
    }
}

TEST_F(SqlResultTest, AChangeSaysHowManyRowsItTouched) {
    // The cases share one table and run in order. The update touches three rows only because it
    // comes before the delete, which removes one.
    const struct { QString statement; QString note; } cases[] = {
        {QStringLiteral("update info set %1=%1+1").arg(text::fromGbk(db::schema::kBalance)),
         QStringLiteral("语句执行成功,影响了3行。")},
        {QStringLiteral("delete from info where %1=2").arg(text::fromGbk(db::schema::kNumber)),
         QStringLiteral("语句执行成功,影响了1行。")},
        {QStringLiteral("delete from info where %1=99").arg(text::fromGbk(db::schema::kNumber)),
         QStringLiteral("语句执行成功,影响了0行。")},
        {QStringLiteral("create table other(a)"), QStringLiteral("语句执行成功,影响了0行。")},
    };
    for (const auto& c : cases) {
        Run(c.statement);
        EXPECT_EQ(Note(), c.note) << c.statement.toStdString();
        EXPECT_FALSE(Grid()->isVisible());
    }
}

// The box keeps the editor's general sentence as its text and carries the engine's message as
// detail, which the note repeats.
TEST_F(SqlResultTest, AFailureShowsTheEnginesMessageUnderTheEditorsOwn) {
    Run(QStringLiteral("selct * from info"));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("请确认你的SQL语句是否正确！"));
    EXPECT_EQ(dialogs.boxes[0].detail, QStringLiteral("near \"selct\": syntax error"));
    EXPECT_EQ(Note(), QStringLiteral("near \"selct\": syntax error"));
    EXPECT_FALSE(Grid()->isVisible());

    // Empties the list so that the count of one refers to the second failure. That statement is
    // well formed but names a missing table, so the detail must follow the actual error.
    dialogs.clear();
    Run(QStringLiteral("select * from nowhere"));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].detail, QStringLiteral("no such table: nowhere"));
}

}  // namespace
}  // namespace maintenance_test
