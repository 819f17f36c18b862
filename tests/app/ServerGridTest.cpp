// On a shared database the grid after every command shows exactly what a
// fresh load of its statement shows, and add, save and delete get there by
// reading their own rows again, never the whole table; what other clients
// write arrives by itself, announced by the server, the same way. A seeded
// run of what a user and other clients do, checked after every step against
// a connection of its own to the private server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <random>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "tests/support/TestServer.h"
#include "tests/support/WindowFixture.h"
#include "tools/ServerTables.h"
#include "ui/StatusPanels.h"

using testing_support::WindowFixture;

namespace {

// Flattens a dataset row by row, so with 3 fields the cell at row 1, field 2 is entry 5. Null
// becomes "<null>", which keeps it apart from an empty string when two lists are compared.
std::vector<std::string> Cells(const db::Dataset& d) {
    std::vector<std::string> cells;
    for (int r = 0; r < d.RecordCount(); ++r)
        for (int c = 0; c < d.FieldCount(); ++c)
            cells.push_back(d.IsNullAt(r, c) ? "<null>" : std::string(d.RawAt(r, c)));
    return cells;
}

// Start comes first and once. Then each Step does one random action and leaves in expectedRow_
// where the cursor should be, and the Check after it reads that.
class ServerGridRun {
public:
    ServerGridRun(unsigned seed, const std::string& host) : random_(seed), w_(Customers()), scratch_(host) {}

    static std::vector<testing_support::Customer> Customers() {
        std::vector<testing_support::Customer> all;
        for (int i = 0; i < 20; ++i) all.push_back(testing_support::MakeCustomer("客户", i * 9000, i % 2 ? "女" : "男"));
        return all;
    }

    // The records must be on the server and databaseName set before the window starts, because the
    // window opens whatever address it has at that moment. The ASSERTs only leave this method, so
    // the caller has to look for a fatal failure itself.
    void Start() {
        db::Database server;
        server.SetFileName(scratch_.Uri());
        ASSERT_TRUE(tools::MoveToServer(w_.DbPath(), server).unmovable.empty());
        w_.databaseName = scratch_.Uri();
        ASSERT_EQ(w_.Start(), MainWindow::Outcome::Running);
        grid_ = w_.Find<browse::RecordGrid>("DBGrid1");
        QApplication::setActiveWindow(&w_.Form());
        QAbstractItemModel* model = grid_->model();
        // These count signals, not rows, so Step compares them only as unchanged or grown. They
        // are tied to the model the grid has now; a model set later would go uncounted.
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++resets_; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this] { ++patches_; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this] { ++patches_; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this] { ++patches_; });
    }

    int commandsPatched = 0;
    // Counts every step in which another client wrote, during a search too, whereas
    // commandsPatched leaves searches out.
    int announcementsFollowed = 0;

    // What the grid's statement gives read afresh on a connection of its own.
    std::unique_ptr<db::Dataset> Fresh() {
        // The connection is a member because the returned dataset works on it and outlives this
        // call. The next call replaces it, so one result must be finished with before Fresh is
        // called again.
        other_ = std::make_unique<db::Database>();
        other_->SetFileName(scratch_.Uri());
        auto fresh = std::make_unique<db::Dataset>(*other_, "Fresh");
        // Statement and parameters come from the grid's own dataset, so during a search the
        // comparison is with the same search and not with the whole table.
        fresh->SetSQL(Records().SQLText());
        fresh->SetParams(Records().GetParams());
        fresh->Open();
        return fresh;
    }

    void Step(std::string& what) {
        const int count = Records().RecordCount();
        const int current = Records().RecNo();
        const int resetsBefore = resets_, patchesBefore = patches_;
        bool ownWrite = false;
        // Read before the action, since the action may itself change the grid's statement.
        const bool searching = Searching();
        // Stays -1, meaning the cursor's position is not compared, when a command fails or another
        // client writes.
        expectedRow_ = -1;
        // Succeeded() takes any recorded box as failure, so one left from an earlier step would
        // make this command look refused.
        w_.dialogs.clear();
        const int pick = Pick(0, 99);
        // The bounds are upper ends of shares of 100: 18 for add, 24 for save, 14 for delete and
        // so on. With an empty grid save and delete are passed over, so a pick of 30 falls through
        // to the SQL branch, as 30 < 66.
        if (pick < 18) {
            what = "add";
            w_.Find<QPushButton>("Button_AddDb")->click();
            w_.Find<QLineEdit>("U_Name")->setText(QStringLiteral("新客户%1").arg(Pick(0, 999)));
            w_.Find<QComboBox>("U_Sex")->setEditText(Pick(0, 1) ? QStringLiteral("男") : QStringLiteral("女"));
            w_.Find<QLineEdit>("U_balance")->setText(QString::number(Pick(0, 250000)));
            w_.Find<QPushButton>("Insertrecord")->click();
            ownWrite = Succeeded();
            if (ownWrite) expectedRow_ = Records().RecordCount();
        } else if (pick < 42 && count > 0) {
            what = "save";
            const int row = Pick(0, count - 1);
            // A click first: a double-click alone on the cell of an earlier
            // step's double-click can leave the cursor where it is.
            ClickRow(row);
            DoubleClickRow(row);
            w_.Find<QLineEdit>("U_balance")->setText(QString::number(Pick(0, 250000)));
            if (Pick(0, 1)) w_.Find<QLineEdit>("U_Tel")->setText(QString::number(Pick(1000, 9999)));
            w_.Find<QPushButton>("Editrecord")->click();
            ownWrite = Succeeded();
            // Rows count from 0 and RecNo from 1, so row 4 is expected at 5. During a search the
            // saved record may no longer match: if that leaves 4 records, 4 is expected.
            if (ownWrite) expectedRow_ = std::min(row + 1, Records().RecordCount());
        } else if (pick < 56 && count > 0) {
            what = "delete";
            ClickRow(Pick(0, count - 1));
            w_.Find<QPushButton>("Button_DeleteDb")->click();
            ownWrite = Succeeded();
            if (ownWrite) expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else if (pick < 66) {
            what = "sql: " + RunSql();
            // ownWrite stays false here, so a statement from the SQL editor may either patch the
            // grid or reset it.
            if (Succeeded()) expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else if (pick < 76) {
            // Another client writes: the server's announcement brings it,
            // with the changed rows read again, without a full read.
            what = "another client: " + WriteElsewhere();
            // qWaitFor keeps the event loop running, which lets the window take in the
            // announcement while this waits. A statement that matched no row passes at the first
            // comparison.
            const bool arrived = QTest::qWaitFor([this] { return Cells(Records()) == Cells(*Fresh()); }, 2000);
            EXPECT_TRUE(arrived) << what;
            if (!searching) EXPECT_EQ(resets_, resetsBefore) << what << " read every record again";
            ++announcementsFollowed;
        } else if (pick < 84) {
            what = "search";
            const QString columns[] = {QStringLiteral("姓名"), QStringLiteral("余额"), QStringLiteral("电话")};
            w_.Find<QComboBox>("ComboBoxDB")->setEditText(columns[Pick(0, 2)]);
            w_.Find<QComboBox>("ComboBoxSearch")->setEditText(QString::number(Pick(0, 9)));
            w_.Find<QPushButton>("ButtonSearch")->click();
            expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else if (pick < 90) {
            what = "refresh";
            w_.Find<QPushButton>("Refreshdata")->click();
            expectedRow_ = Records().RecordCount() > 0 ? 1 : 0;
        } else {
            const char* moves[] = {"Firstrecord", "Lastrecord", "ShangYiTiao", "XiaYiTiao"};
            const int move = Pick(0, 3);
            what = std::string("move ") + moves[move];
            w_.Find<QPushButton>(moves[move])->click();
            const int n = Records().RecordCount();
            // In the order of moves[]. With 20 records, back from 1 stays at 1 and forward from 20
            // gives min(21, 20) = 20; with none, all four give 0.
            const int after[] = {n > 0 ? 1 : 0, n, std::max(std::min(current, n) - 1, n > 0 ? 1 : 0),
                                 std::min(current + 1, n)};
            expectedRow_ = after[move];
        }
        // A command's own write on a grid of every record is patched in: the
        // view is told of rows, never reset.
        if (ownWrite && !searching) {
            EXPECT_EQ(resets_, resetsBefore) << what << " read every record again";
            EXPECT_GT(patches_, patchesBefore) << what;
            ++commandsPatched;
        }
    }

    void Check(const std::string& what) {
        SCOPED_TRACE(what);
        const db::Dataset& records = Records();
        ASSERT_TRUE(records.Active());
        const std::unique_ptr<db::Dataset> loaded = Fresh();
        const db::Dataset& fresh = *loaded;
        // Must precede the cell comparison: the flat lists carry no row shape, and only with equal
        // field counts do equal lists mean equal rows.
        ASSERT_EQ(records.FieldCount(), fresh.FieldCount());
        ASSERT_EQ(Cells(records), Cells(fresh));
        // The view is checked apart from the dataset, which can hold the right rows while the
        // model or header missed a change.
        EXPECT_EQ(grid_->model()->rowCount(), fresh.RecordCount());
        EXPECT_EQ(grid_->verticalHeader()->count(), fresh.RecordCount());
        const QString count = Searching() ? QStringLiteral("共找到%1 条记录") : QStringLiteral("共有%1 条记录");
        EXPECT_EQ(w_.Find<ui::StatusPanels>("StatusBar1")->text(0), count.arg(fresh.RecordCount()));
        if (expectedRow_ >= 0) EXPECT_EQ(records.RecNo(), expectedRow_);
        // With no records RecNo is 0, giving -1, which is also the row of an invalid index.
        EXPECT_EQ(grid_->currentIndex().row(), records.RecNo() - 1);
    }

private:
    // Both ends are included, and low must not exceed high, so callers check for an empty grid
    // before passing count - 1. Every choice draws from the one generator, so adding, removing or
    // reordering a call changes all later steps of a seed.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    db::Dataset& Records() { return w_.Form().records(); }
    bool Succeeded() const { return w_.dialogs.boxes.empty(); }
    // Anything but the single select-all line counts as a search. The size is tested first so that
    // front() is not called on an empty list.
    bool Searching() {
        const db::Dataset& records = Records();
        return records.SQL().size() != 1 || records.SQL().front() != records.GetDatabase().SelectAllStatement();
    }

    // Scrolls first, because a row outside the viewport has a rectangle no click there could hit.
    QPoint VisibleCell(int row) {
        const QModelIndex index = grid_->model()->index(row, 0);
        grid_->scrollTo(index);
        return grid_->visualRect(index).center();
    }
    // Never taken for the second half of an earlier step's click.
    static int Later() { return QApplication::doubleClickInterval() + 1; }
    void ClickRow(int row) { QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, VisibleCell(row), Later()); }
    void DoubleClickRow(int row) {
        QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, {}, VisibleCell(row), Later());

    }

    // Usually the first column of a random loaded row. One time in ten, or with no rows, it is any
    // number from 1 to 200, so statements that match nothing are tried too.
    std::string SomeNumber() {
        const db::Dataset& records = Records();
        if (records.RecordCount() == 0 || Pick(0, 9) == 0) return std::to_string(Pick(1, 200));
        return std::string(records.RawAt(Pick(0, records.RecordCount() - 1), 0));
    }

    std::string RunSql() {
        const std::string n = SomeNumber();
        const std::string balance = std::to_string(Pick(0, 250000));
        std::string sql;
        // The update with "<" can change many records at once, or none; the one with "=" is aimed
        // at a single number.
        switch (Pick(0, 3)) {
            case 0: sql = "insert into info(\"姓名\",\"余额\") values('编辑器" + balance + "'," + balance + ")"; break;
            case 1: sql = "update info set \"余额\"=" + balance + " where \"编号\"=" + n; break;
            case 2: sql = "update info set \"电话\"='" + balance + "' where \"编号\"<" + n; break;
            case 3: sql = "delete from info where \"编号\"=" + n; break;
        }
        w_.Find<QPlainTextEdit>("MemoSql")->setPlainText(QString::fromStdString(sql));
        w_.Find<QPushButton>("ButtonSqlRun")->click();
        return sql;
    }

    // Writes on a short-lived connection of its own, past the window, so the grid can learn of it
    // only through the server.
    std::string WriteElsewhere() {
        const std::string n = SomeNumber();
        const std::string balance = std::to_string(Pick(0, 250000));
        const std::string number = db::schema::QuoteIdentifier(db::schema::kNumber);
        const std::string balanceColumn = db::schema::QuoteIdentifier(db::schema::kBalance);
        std::string sql;
        switch (Pick(0, 2)) {
            case 0: sql = "insert into info(" + balanceColumn + ") values(" + balance + ")"; break;
            case 1: sql = "update info set " + balanceColumn + "=" + balance + " where " + number + "<=" + n; break;
            case 2: sql = "delete from info where " + number + "=" + n; break;
        }
        db::Database other;
        other.SetFileName(scratch_.Uri());
        other.Execute(sql);
        return sql;
    }

    std::mt19937 random_;
    std::unique_ptr<db::Database> other_;
    WindowFixture w_;
    testserver::ScratchDatabase scratch_;
    browse::RecordGrid* grid_ = nullptr;
    // Counted from 1 like RecNo; 0 means no current record and -1 means not checked.
    int expectedRow_ = -1;
    int resets_ = 0;
    int patches_ = 0;
};

// The fixed default makes ordinary runs repeat the same steps. Text that is not a number gives
// seed 0.
unsigned Seed() {
    if (const char* given = std::getenv("CR_PATCH_SEED")) return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return 22017;
}

// Repeat with another seed: CR_PATCH_SEED=n.
TEST(ServerGrid, EveryStepShowsWhatAFreshLoadShowsAndCommandsPatch) {
    const std::string host = testserver::Host();
    CR_REQUIRE_TEST_SERVER(host);
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (run again with CR_PATCH_SEED=" + std::to_string(seed) + ")");
    ServerGridRun run(seed, host);
    ASSERT_NO_FATAL_FAILURE(run.Start());
    for (int step = 0; step < 300; ++step) {
        std::string what;
        run.Step(what);
        ASSERT_NO_FATAL_FAILURE(run.Check("step " + std::to_string(step) + ": " + what));
        // Failed EXPECTs do not end the test by themselves; stopping here keeps the first bad step
        // from being buried under those that follow it.
        if (testing::Test::HasFailure()) return;
    }
    // Guards against a run that passes because little was tested. Of 300 steps about 168 are adds,
    // saves or deletes, though those refused or made during a search do not count, and about 30
    // are writes by another client.
    EXPECT_GT(run.commandsPatched, 60);
    EXPECT_GT(run.announcementsFollowed, 15);
}

}  // namespace
