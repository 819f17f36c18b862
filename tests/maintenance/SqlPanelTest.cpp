#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "maintenance/MaintenanceTexts.h"
#include "maintenance/SqlPanel.h"
#include "tests/maintenance/MaintenanceFixture.h"
#include "text/Gbk.h"
#include "ui/testing/ScriptedProgress.h"

namespace maintenance_test {
namespace {

const QString kFailed = QStringLiteral("请确认你的SQL语句是否正确！");

class SqlPanelTest : public MaintenanceFixture {
protected:
    SqlPanelTest() : sqlQuery(database, "ASQLite3QuerySql"), panel(sqlQuery, view, &window) {
        window.resize(600, 400);
        window.show();
    }

    void Run(const QString& statement) {
        testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->setPlainText(statement);
        testing_support::FindIn<QPushButton>(&panel, "ButtonSqlRun")->click();
    }

    db::Dataset sqlQuery;
    QWidget window;
    maintenance::SqlPanel panel;
};

QString NumberColumn() { return text::fromGbk(db::schema::kNumber); }

struct RunCase {
    const char* what;
    QString statement;
    bool runs;
    std::vector<std::string> numbersAfter;
    QString refusal = kFailed;  // what a statement that does not run says
};

TEST_F(SqlPanelTest, RunsTheFirstStatementOrSaysItFailed) {
    const std::vector<RunCase> cases = {
        {"start text", QStringLiteral("select * from [info]"), true, {"1", "2", "3"}},
        {"delete by number", QStringLiteral("delete from info where [%1]=2").arg(NumberColumn()), true, {"1", "3"}},
        {"statement over two lines", QStringLiteral("delete from info\nwhere [%1]=3\n").arg(NumberColumn()), true,
         {"1", "2"}},
        {"misspelt", QStringLiteral("selct * from info"), false, {"1", "2", "3"}},
        {"blank", QStringLiteral("  \n \t\n"), false, {"1", "2", "3"}},
        {"empty", QString(), false, {"1", "2", "3"}},
        {"template unchanged", QStringLiteral("select * from [表]\n"), false, {"1", "2", "3"}},
        // Several statements: none runs, rather than the first alone.
        {"two statements", QStringLiteral("delete from info where [%1]=1; delete from info where [%1]=2")
                               .arg(NumberColumn()),
         false, {"1", "2", "3"}, maintenance::texts::kSeveralStatementsRefused},
        {"a select before a delete",
         QStringLiteral("select * from info;\n  delete from info where [%1]=2;").arg(NumberColumn()), false,
         {"1", "2", "3"}, maintenance::texts::kSeveralStatementsRefused},
        {"one statement, semicolons and comments after it",
         QStringLiteral("delete from info where [%1]=1; -- the first\n /* done */ ;;").arg(NumberColumn()), true,
         {"2", "3"}},
        {"a trigger whose body holds statements",
         QStringLiteral("create trigger kept after delete on info begin select 1; select 2; end"), true,
         {"1", "2", "3"}},
        {"character without a code page 936 form",
         QStringLiteral("delete from info where [%1]=1 or '\U0001F600'=''").arg(NumberColumn()), false,
         {"1", "2", "3"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ExecSql(DbPath(), "delete from info; insert into info(" + std::string(db::schema::kNumber) +
                                               ") values(1),(2),(3)");
        dialogs.clear();
        refreshes = 0;

        Run(c.statement);

        EXPECT_EQ(Numbers(DbPath()), c.numbersAfter);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.runs) {
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
            EXPECT_EQ(refreshes, 1);
            EXPECT_EQ(grid.RecordCount(), static_cast<int>(c.numbersAfter.size()));
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{c.refusal});
            EXPECT_EQ(refreshes, 0);
            EXPECT_FALSE(sqlQuery.Active());
            // The text stays for correcting.
            EXPECT_EQ(testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->toPlainText(), c.statement);
        }
    }
}

TEST_F(SqlPanelTest, TheEditorsDatasetHoldsTheSelectedRowsAndTheGridIsReloaded) {
    grid.Close();
    grid.SetSQL("select * from info where 0");
    grid.Open();
    ASSERT_EQ(grid.RecordCount(), 0);

    Run(QStringLiteral("select [%1] from info where [%1]>1").arg(NumberColumn()));

    ASSERT_TRUE(sqlQuery.Active());
    EXPECT_EQ(sqlQuery.RecordCount(), 2);
    EXPECT_EQ(grid.RecordCount(), 3);
}

// Sees the cursor at the moment the dataset has its rows.
class CursorWitness : public db::DatasetObserver {
public:
    void DatasetOpened() override {
        const QCursor* cursor = QApplication::overrideCursor();
        shape = cursor ? cursor->shape() : Qt::ArrowCursor;
        seen = true;
    }
    void DatasetClosed() override {}
    void CurrentRowChanged() override {}
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool seen = false;
};

TEST_F(SqlPanelTest, ShowsTheBusyCursorWhileTheStatementRuns) {
    CursorWitness witness;
    sqlQuery.AddObserver(&witness);
    Run(QStringLiteral("select * from info"));
    sqlQuery.RemoveObserver(&witness);

    ASSERT_TRUE(witness.seen);
    EXPECT_EQ(witness.shape, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SqlPanelTest, ATemplateReplacesTheWholeTextWithALineBreakAfterIt) {
    const std::vector<std::pair<QAction*, QString>> entries = {
        {testing_support::FindIn<QAction>(&panel, "N10"), QStringLiteral("select * from [表]")},
        {testing_support::FindIn<QAction>(&panel, "N11"), QStringLiteral("Select * from [表] where [字段] like '%关键字%'")},
        {testing_support::FindIn<QAction>(&panel, "N13"), QStringLiteral("delete from [表] where [编号]=")},
    };
    for (const auto& [entry, statement] : entries) {
        SCOPED_TRACE(statement.toStdString());
        testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->setPlainText(QStringLiteral("typed before\nsecond line"));
        entry->trigger();
        EXPECT_EQ(testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->toPlainText(), statement + QLatin1Char('\n'));
    }
}

TEST_F(SqlPanelTest, HidesAndShowsAgainWithItsText) {
    EXPECT_TRUE(panel.isHidden());
    panel.show();
    EXPECT_FALSE(panel.isHidden());
    testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->setPlainText(QStringLiteral("select 1"));
    testing_support::FindIn<QPushButton>(&panel, "Button7")->click();
    EXPECT_TRUE(panel.isHidden());
    panel.show();
    EXPECT_EQ(testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->toPlainText(), QStringLiteral("select 1"));
}

// A statement that leaves a transaction open is undone at once: no later
// command may run inside a transaction the user cannot see (a save would wait
// in it and be lost at exit; an add's rollback would take earlier work along).
TEST_F(SqlPanelTest, TransactionStatementsAreUndoneAndRefused) {
    const QString refused =
        QStringLiteral("SQL编辑器中的每条语句都单独执行,不支持事务语句(begin、savepoint 等),该事务已撤销.");
    struct Case {
        QString statement;
        QString message;
    };
    // A transaction begun before another statement: neither runs.
    const Case cases[] = {{QStringLiteral("begin"), refused},
                          {QStringLiteral("savepoint a"), refused},
                          {QStringLiteral("begin immediate"), refused},
                          {QStringLiteral("begin immediate; delete from info"),
                           maintenance::texts::kSeveralStatementsRefused}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        dialogs.clear();
        refreshes = 0;
        Run(c.statement);
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_FALSE(database.InTransaction());
        EXPECT_EQ(refreshes, 0);
        // Later work is committed at once: another connection sees it.
        database.Execute("update info set " + std::string(db::schema::kName) + "='x' where rowid=1");
        EXPECT_EQ(Rows("select " + std::string(db::schema::kName) + " from info where rowid=1"),
                  std::vector<std::string>{"x"});
    }
    // Statements that end where they began still run.
    dialogs.clear();
    Run(QStringLiteral("commit"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("请确认你的SQL语句是否正确！")});
}

// A statement that never ends by itself: a recursive query without a limit,
// once as a select, once inserting every row it makes.
QString EndlessSelect() {
    return QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c) select x from c");
}
QString EndlessInsert() {
    return QStringLiteral("insert into info([%1]) with recursive c(x) as (select 1 union all select x+1 from c) "
                          "select x+100 from c")
        .arg(NumberColumn());
}

TEST_F(SqlPanelTest, CancelStopsAnEndlessStatementWhichRunsOnlyOnce) {
    for (const QString& statement : {EndlessSelect(), EndlessInsert()}) {
        SCOPED_TRACE(statement.toStdString());
        ui::ScriptedProgress progress;
        progress.cancelAfter = 50;
        dialogs.clear();
        refreshes = 0;

        Run(statement);

        ASSERT_EQ(progress.requests.size(), 1u);
        const ui::ProgressRequest& request = progress.requests.front();
        EXPECT_EQ(request.cancelCaption, QStringLiteral("取消"));
        EXPECT_EQ(request.label, QStringLiteral("正在执行SQL语句，请稍候……"));
        EXPECT_EQ(request.delayMs, 500);
        EXPECT_EQ(progress.cancelled, 1);
        // Asked once more, the answer that stopped it; never again: the
        // statement is not run a second time.
        EXPECT_EQ(progress.asked, 51);
        EXPECT_EQ(progress.open, 0);
        // Nothing changed, nothing claimed, the statement stays for editing.
        EXPECT_EQ(Numbers(DbPath()), (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        EXPECT_EQ(refreshes, 0);
        EXPECT_FALSE(sqlQuery.Active());
        EXPECT_EQ(testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->toPlainText(), statement);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// A statement that fails after a long run is reported once and not run again:
// it costs the same number of engine steps as the same run that succeeds.
TEST_F(SqlPanelTest, AFailingStatementRunsOnlyOnce) {
    const QString loop = QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c where x < 300000) ");
    ui::ScriptedProgress progress;

    Run(loop + QStringLiteral("select x from c"));
    ASSERT_TRUE(dialogs.texts().isEmpty());
    const long long succeeding = progress.asked;
    ASSERT_GT(succeeding, 10);

    progress.asked = 0;
    dialogs.clear();
    refreshes = 0;
    Run(loop + QStringLiteral("select case when x = 300000 then abs(-9223372036854775807 - 1) else x end from c"));
    EXPECT_EQ(dialogs.texts(), QStringList{kFailed});
    EXPECT_EQ(refreshes, 0);
    EXPECT_GT(progress.asked, succeeding / 2);
    EXPECT_LT(progress.asked, succeeding * 3 / 2);
}

// The real progress window: it appears after about half a second, in
// Chinese, and its 取消 button stops the statement.
TEST_F(SqlPanelTest, TheProgressWindowAppearsAndItsCancelButtonStopsTheStatement) {
    QElapsedTimer clock;
    qint64 shownAfter = -1;
    QString title, label, cancel;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || shownAfter >= 0) return;
        shownAfter = clock.elapsed();
        title = dialog->windowTitle();
        label = dialog->findChild<QLabel*>()->text();
        const auto buttons = dialog->findChildren<QPushButton*>();
        if (!buttons.isEmpty()) {
            cancel = buttons.front()->text();
            buttons.front()->click();
        }
    });
    poll.start();
    clock.start();

    Run(EndlessInsert());
    const qint64 total = clock.elapsed();
    poll.stop();

    ASSERT_GE(shownAfter, 0) << "no progress window";
    EXPECT_GE(shownAfter, 450);
    EXPECT_EQ(title, QStringLiteral("SQL编辑器"));
    EXPECT_EQ(label, QStringLiteral("正在执行SQL语句，请稍候……"));
    EXPECT_EQ(cancel, QStringLiteral("取消"));
    // A generous bound: the statement stops soon after the click.
    EXPECT_LT(total - shownAfter, 10000);
    EXPECT_EQ(Numbers(DbPath()), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The editor's own dataset keeps a bounded part of a large result; the
// statement still runs to its end.
TEST_F(SqlPanelTest, TheEditorsDatasetHoldsABoundedPartOfALargeResult) {
    Run(QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c where x < %1) select x from c")
            .arg(maintenance::SqlPanel::kHeldRows * 3));
    ASSERT_TRUE(dialogs.texts().isEmpty());
    ASSERT_TRUE(sqlQuery.Active());
    EXPECT_EQ(sqlQuery.RecordCount(), maintenance::SqlPanel::kHeldRows);
    EXPECT_EQ(refreshes, 1);

    // Rows of large values stop being held once their bytes pass the limit.
    Run(QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c where x < 100) "
                       "select x, zeroblob(1048576) from c"));
    ASSERT_TRUE(sqlQuery.Active());
    EXPECT_EQ(sqlQuery.RecordCount(), 16);
    EXPECT_LE(sqlQuery.MemoryBytes(), (maintenance::SqlPanel::kHeldBytes + (2u << 20)) * 2);
}

// A pasted or dropped text that would make the memo longer than its limit is
// refused with a message naming the limit; the memo keeps its text and
// stays quick.
TEST_F(SqlPanelTest, APasteOverTheMemoLimitIsRefusedWithAMessage) {
    struct Case {
        const char* what;
        QString pasted;
        bool taken;
    };
    const int limit = maintenance::SqlPanel::kMemoLimit;
    const QString typed = QStringLiteral("select ");
    const Case cases[] = {
        {"ten megabytes on one line", QString(10 * 1024 * 1024, QLatin1Char('1')), false},
        {"one more than fits", QString(limit - typed.size() + 1, QLatin1Char('1')), false},
        {"exactly what fits", QString(limit - typed.size(), QLatin1Char('1')), true},
        {"a short text", QStringLiteral("1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->setPlainText(typed);
        testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(c.pasted);
        QElapsedTimer clock;
        clock.start();
        testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->paste();
        (void)panel.grab();
        const qint64 took = clock.elapsed();
        if (c.taken) {
            EXPECT_TRUE(dialogs.texts().isEmpty());
            EXPECT_EQ(testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->toPlainText(), typed + c.pasted);
        } else {
            EXPECT_EQ(dialogs.texts(),
                      QStringList{QStringLiteral("粘贴的文本过长：SQL编辑器最多容纳16384个字符，本次粘贴未执行。")});
            EXPECT_EQ(testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->toPlainText(), typed);
        }
        // A generous bound: a text that hangs the memo takes minutes.
        EXPECT_LT(took, 5000);
    }
    QApplication::clipboard()->clear();
}

}  // namespace
}  // namespace maintenance_test
