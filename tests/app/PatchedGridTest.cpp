// The grid after every command shows exactly what a fresh load of its
// statement shows, however the command brought it there (rows read again by
// key, or everything read again): a long seeded run of what a user and other
// programs do, checked after every step against a separate connection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <random>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "tests/support/WindowFixture.h"
#include "text/Gbk.h"
#include "ui/StatusPanels.h"

using testing_support::WindowFixture;

namespace {

std::string Gbk(const QString& s) { return text::gbk(s); }

// What the grid's statement gives when read afresh by another connection.
struct Fresh {
    std::vector<std::string> cells;  // row by row, "<null>" for a null
    int rows = 0;
    int columns = 0;
};

// Copies the shown statement and its parameters, so a search or a select from the SQL editor is
// compared with its own result and not with the whole table. The separate connection sees only
// what was committed: a change the window shows but never stored comes out as a difference.
Fresh ReadFresh(const std::string& path, const db::Dataset& shown) {
    db::Database database;
    database.SetFileName(path);
    db::Dataset fresh(database, "Fresh");
    fresh.SetSQL(shown.SQLText());
    fresh.SetParams(shown.GetParams());
    fresh.Open();
    Fresh out;
    out.rows = fresh.RecordCount();
    out.columns = fresh.FieldCount();
    out.cells.reserve(static_cast<std::size_t>(out.rows) * static_cast<std::size_t>(out.columns));
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.columns; ++c)
            out.cells.push_back(fresh.IsNullAt(r, c) ? "<null>" : std::string(fresh.RawAt(r, c)));
    return out;
}

// Start() opens the window and must come first, because it sets the grid the other methods use.
// After that each Step() does one random command through the window's own controls, or a write
// behind its back, and notes the cursor row it should leave. Check() then compares cells, counts,
// status text and cursor with a fresh read.
class PatchedGridRun {
public:
    PatchedGridRun(unsigned seed, int records) : random_(seed), w_(Customers(records)) {}

    // Static because the constructor calls it to build the window, before the object is complete.
    static std::vector<testing_support::Customer> Customers(int records) {
        std::vector<testing_support::Customer> all;
        // The number repeats every 30 records, as (i % 30) * 9000: records 1 and 31 both get 9000,
        // and the highest is 261000. Together with the shared name this gives many rows that
        // differ in little but their key.
        for (int i = 0; i < records; ++i)
            all.push_back(testing_support::MakeCustomer("客户", i % 30 * 9000, i % 2 ? "女" : "男"));
        return all;
    }

    // The counters are connected after the first load, so that load is not among the resets.
    void Start() {
        ASSERT_EQ(w_.Start(), MainWindow::Outcome::Running);
        grid_ = w_.Find<browse::RecordGrid>("DBGrid1");
        QApplication::setActiveWindow(&w_.Form());
        // A thousand commits need not each wait for the disk.
        w_.Form().database().Execute("PRAGMA synchronous=OFF");
        QAbstractItemModel* model = grid_->model();
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        // Counts signals and not rows: six rows inserted under one signal add one.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this] { ++patches; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this] { ++patches; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this] { ++patches; });
    }

    // Rows the view was told of one by one, and whole resets.
    int patches = 0;
    int resets = 0;

    // One step at random; `expected` is the cursor row a full load followed
    // by the command's own move leaves, or -1 when the command was refused.
    void Step(std::string& what) {
        // Both are taken before the command, since the expected row of some steps depends on where
        // the cursor was.
        const int count = Records().RecordCount();
        const int current = Records().RecNo();
        expectedRow_ = -1;
        // Succeeded() looks at the boxes that have been shown, so those of earlier steps must go
        // first.
        w_.dialogs.clear();
        // Picks 0 to 13 add, 14 to 29 save, 30 to 39 delete, 40 to 61 run SQL, 62 to 71 write from
        // outside, 72 to 79 search, 80 to 85 refresh and the rest move. With no rows shown, picks
        // 14 to 39 fall through to the SQL branch, as there is nothing to click.
        const int pick = Pick(0, 99);
        if (pick < 14) {
            what = "add";
            w_.Find<QPushButton>("Button_AddDb")->click();
            w_.Find<QLineEdit>("U_Name")->setText(QStringLiteral("新客户%1").arg(Pick(0, 999)));
            w_.Find<QComboBox>("U_Sex")->setEditText(Pick(0, 1) ? QStringLiteral("男") : QStringLiteral("女"));
            w_.Find<QLineEdit>("U_balance")->setText(QString::number(Pick(0, 250000)));
            w_.Find<QPushButton>("Insertrecord")->click();
            // A new record is expected at the end, and RecNo counts from 1, so its row equals the
            // count.
            if (Succeeded()) expectedRow_ = Records().RecordCount();
        } else if (pick < 30 && count > 0) {
            what = "save";
            const int row = Pick(0, count - 1);
            DoubleClickRow(row);
            w_.Find<QLineEdit>("U_balance")->setText(QString::number(Pick(0, 250000)));
            if (Pick(0, 1)) w_.Find<QLineEdit>("U_Tel")->setText(QString::number(Pick(1000, 9999)));
            w_.Find<QPushButton>("Editrecord")->click();
            // `row` counts from 0 and RecNo from 1. The limit covers a record that no longer
            // matches a search once saved: if the tenth of ten rows drops out, nine remain and the
            // cursor is expected on 9.
            if (Succeeded()) expectedRow_ = std::min(row + 1, Records().RecordCount());
        } else if (pick < 40 && count > 0) {
            what = "delete";
            ClickRow(Pick(0, count - 1));
            w_.Find<QPushButton>("Button_DeleteDb")->click();
            if (Succeeded()) expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else if (pick < 62) {
            what = "sql: " + RunSql();
            if (Succeeded()) expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else if (pick < 72) {
            // The statement may match nothing, such as deleting a number that is not stored.
            // Comparing the table before and after tells whether the window had anything to
            // follow.
            const std::vector<std::string> before = w_.InfoRows();
            what = "another program: " + WriteElsewhere();
            const bool changed = w_.InfoRows() != before;
            // Back in the window: what the other program wrote is shown.
            QApplication::setActiveWindow(nullptr);
            QApplication::setActiveWindow(&w_.Form());
            // Without a change the cursor must stay where it was. After one it goes to the first
            // row, or to 0 when the grid is empty.
            expectedRow_ = !changed ? current : Records().RecordCount() > 0 ? 1 : 0;
        } else if (pick < 80) {
            what = "search";
            const QString columns[] = {QStringLiteral("姓名"), QStringLiteral("余额"), QStringLiteral("电话")};
            w_.Find<QComboBox>("ComboBoxDB")->setEditText(columns[Pick(0, 2)]);
            w_.Find<QComboBox>("ComboBoxSearch")->setEditText(QString::number(Pick(0, 9)));
            w_.Find<QPushButton>("ButtonSearch")->click();
            expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else if (pick < 86) {
            what = "refresh";
            w_.Find<QPushButton>("Refreshdata")->click();
            expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else {
            const char* moves[] = {"Firstrecord", "Lastrecord", "ShangYiTiao", "XiaYiTiao"};
            const int move = Pick(0, 3);
            what = std::string("move ") + moves[move];
            w_.Find<QPushButton>(moves[move])->click();
            const int n = Records().RecordCount();
            // In the order of `moves`: first, last, previous, next. Previous stops at 1 and next
            // at n: with five rows, previous from 1 stays on 1 and next from 5 stays on 5. In an
            // empty grid all four give 0.
            const int after[] = {n > 0 ? 1 : 0, n, std::max(std::min(current, n) - 1, n > 0 ? 1 : 0),
                                 std::min(current + 1, n)};
            expectedRow_ = after[move];
        }
    }

    // The grid against a fresh load of what it shows.
    void Check(const std::string& what) {
        // Puts the step's number and command into each failure message below.
        SCOPED_TRACE(what);
        const db::Dataset& records = Records();
        ASSERT_TRUE(records.Active());
        const Fresh fresh = ReadFresh(w_.DbPath(), records);
        // Both sizes are asserted before the cells, because the loop indexes the dataset and the
        // fresh copy by the same bounds.
        ASSERT_EQ(records.RecordCount(), fresh.rows);
        ASSERT_EQ(records.FieldCount(), fresh.columns);
        for (int r = 0; r < fresh.rows; ++r) {
            for (int c = 0; c < fresh.columns; ++c) {
                const std::string& want = fresh.cells[static_cast<std::size_t>(r * fresh.columns + c)];
                const std::string got = records.IsNullAt(r, c) ? "<null>" : std::string(records.RawAt(r, c));
                ASSERT_EQ(got, want) << "row " << r << " column " << c;
            }
        }
        // The view was told of every row that came or went.
        EXPECT_EQ(grid_->model()->rowCount(), fresh.rows);
        EXPECT_EQ(grid_->verticalHeader()->count(), fresh.rows);
        // Anything but the plain statement for all records counts as a search, so a select typed
        // in the SQL editor also gets the "共找到" wording.
        const bool searching = records.SQL().size() != 1 || records.SQL().front() != db::schema::kSelectAll;
        const QString count = searching ? QStringLiteral("共找到%1 条记录") : QStringLiteral("共有%1 条记录");
        EXPECT_EQ(w_.Find<ui::StatusPanels>("StatusBar1")->text(0), count.arg(fresh.rows));
        if (expectedRow_ >= 0) EXPECT_EQ(records.RecNo(), expectedRow_);
        // Holds for an empty grid too: RecNo 0 gives -1, which is the row of an invalid index.
        EXPECT_EQ(grid_->currentIndex().row(), records.RecNo() - 1);
    }

private:
    // Both ends are included. The run's random choices all come through here from one generator,
    // so the same seed gives the same sequence of steps.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    db::Dataset& Records() { return w_.Form().records(); }
    // A box shown during the step is taken as a refusal. The cursor row is then left unchecked,
    // but Check() still compares the cells.
    bool Succeeded() const { return w_.dialogs.boxes.empty(); }

    QPoint VisibleCell(int row) {
        const QModelIndex index = grid_->model()->index(row, 0);
        // Scrolls first, because the rectangle of a row out of view lies outside the viewport and
        // a click there would miss it. The result is in viewport coordinates, which is why the
        // clicks are sent to the viewport.
        grid_->scrollTo(index);
        return grid_->visualRect(index).center();
    }
    void ClickRow(int row) { QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, VisibleCell(row)); }
    void DoubleClickRow(int row) { QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, {}, VisibleCell(row)); }

    // A number that is stored now, or one that is not.
    long long SomeNumber() {
        const std::vector<std::string> numbers = w_.InfoRows("rowid");
        // The empty case must be caught here, or the Pick() below would get the range 0 to -1. One
        // time in ten the number comes from 1 to 200 regardless of what is stored, so it may or
        // may not exist.
        if (numbers.empty() || Pick(0, 9) == 0) return Pick(1, 200);
        return std::stoll(numbers[static_cast<std::size_t>(Pick(0, static_cast<int>(numbers.size()) - 1))]);
    }

    std::string RunSql() {
        const std::string n = std::to_string(SomeNumber());
        const std::string balance = std::to_string(Pick(0, 250000));
        std::string sql;
        // Case 9 is offered until it has been chosen once, since the same column cannot be added
        // twice. From then on the rows have one more column, which Check() compares as well.
        switch (Pick(0, altered_ ? 8 : 9)) {
            case 0: sql = "insert into info(姓名,性别,余额) values('编辑器" + balance + "','男'," + balance + ")"; break;
            case 1: sql = "insert into info(姓名,余额) select 姓名||'副本',余额+1 from info where 编号>" + n + " limit 6"; break;
            case 2: sql = "update info set 余额=" + balance + ",备注=null where 编号=" + n; break;
            case 3: sql = "update info set 电话='" + balance + "' where 编号<" + n; break;
            case 4: sql = "delete from info where 编号=" + n; break;
            // "and" binds tighter than "or": with n = 10 this deletes 11, 12 and 13, and also
            // every number that leaves the chosen remainder when divided by 9.
            case 5: sql = "delete from info where 编号>" + n + " and 编号<" + n + "+4 or 编号%9=" + std::to_string(Pick(0, 8)); break;
            case 6: sql = "select * from info where 编号=" + n; break;
            // Most numbers drawn are already taken, and then this succeeds without writing a row.
            case 7: sql = "insert into info(编号,姓名,余额) values(" + n + ",'插入',1) on conflict do nothing"; break;
            // Writes to another table and sets ID to the value it already has, so the customers
            // shown must stay the same.
            case 8: sql = "update passinfo set ID=0 where ID=0"; break;
            case 9:
                altered_ = true;
                sql = "alter table info add column 等级 text";
                break;
        }
        w_.Find<QPlainTextEdit>("MemoSql")->setPlainText(QString::fromStdString(sql));
        w_.Find<QPushButton>("ButtonSqlRun")->click();
        return sql;
    }

    // Goes straight to the database file and not through the window, which therefore has to notice
    // the change by itself when it becomes active again.
    std::string WriteElsewhere() {
        const std::string n = std::to_string(SomeNumber());
        const std::string balance = std::to_string(Pick(0, 250000));
        std::string sql;
        switch (Pick(0, 2)) {
            case 0:
                sql = "insert into info(" + std::string(db::schema::kName) + "," + std::string(db::schema::kBalance) +
                      ") values('x'," + balance + ")";
                break;
            // A high number changes many rows in one statement, in contrast to the single-row
            // insert and delete beside it.
            case 1: sql = "update info set " + std::string(db::schema::kBalance) + "=" + balance + " where rowid<=" + n; break;
            case 2: sql = "delete from info where rowid=" + n; break;
        }
        testing_support::ExecSql(w_.DbPath(), sql);
        return sql;
    }

    std::mt19937 random_;
    WindowFixture w_;
    // Belongs to the window; null until Start() has found it.
    browse::RecordGrid* grid_ = nullptr;
    int expectedRow_ = -1;
    bool altered_ = false;
};

unsigned Seed() {
    // A value that is not a number is read as 0, which is a valid seed too.
    if (const char* given = std::getenv("CR_PATCH_SEED")) return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return 18031;
}

// `steps` seeded steps on a table of `records` customers, each checked.
void RunSteps(int records, int steps) {
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (run again with CR_PATCH_SEED=" + std::to_string(seed) + ")");
    PatchedGridRun run(seed, records);
    // An ASSERT inside Start() or Check() returns only from that method. The wrapper is what ends
    // the run here as well.
    ASSERT_NO_FATAL_FAILURE(run.Start());
    for (int step = 0; step < steps; ++step) {
        std::string what;
        run.Step(what);
        ASSERT_NO_FATAL_FAILURE(run.Check("step " + std::to_string(step) + ": " + what));
        // Catches the EXPECT failures too, which do not end Check(). Going on would bury the first
        // wrong step under the failures that follow from it.
        if (testing::Test::HasFailure()) return;
    }
    // Both ways were taken, many times each.
    EXPECT_GT(run.patches, steps * 3 / 10);
    // For 1000 steps this asks for more than 300 patches and more than 100 resets. Without such
    // limits the run could pass while always reloading everything, and the patching would go
    // untested.
    EXPECT_GT(run.resets, steps / 10);
}

// Repeat with another seed: CR_PATCH_SEED=n.
TEST(PatchedGrid, EveryStepShowsWhatAFreshLoadShows) { RunSteps(25, 1000); }

// The same at the size the program is measured at; minutes long, so run by
// hand with the benchmarks: --gtest_also_run_disabled_tests.
TEST(PatchedGrid, DISABLED_EveryStepAtAHundredThousandRecords) { RunSteps(100000, 200); }

}  // namespace
