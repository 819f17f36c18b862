#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "maintenance/SqlPanel.h"
#include "tests/maintenance/MaintenanceFixture.h"
#include "text/Gbk.h"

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

QString NumberColumn() { return text::FromGbk(db::schema::kNumber); }

struct RunCase {
    const char* what;
    QString statement;
    bool runs;
    std::vector<std::string> numbersAfter;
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
        {"only the first of two", QStringLiteral("delete from info where [%1]=1; delete from info where [%1]=2")
                                      .arg(NumberColumn()),
         true, {"2", "3"}},
        {"character without a code page 936 form",
         QStringLiteral("delete from info where [%1]=1 or '\U0001F600'=''").arg(NumberColumn()), false,
         {"1", "2", "3"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ExecSql(DbPath(), "delete from info; insert into info(" + std::string(db::schema::kNumber) +
                                               ") values(1),(2),(3)");
        dialogs.Clear();
        refreshes = 0;

        Run(c.statement);

        EXPECT_EQ(Numbers(DbPath()), c.numbersAfter);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.runs) {
            EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('|').toStdString();
            EXPECT_EQ(refreshes, 1);
            EXPECT_EQ(grid.RecordCount(), static_cast<int>(c.numbersAfter.size()));
        } else {
            EXPECT_EQ(dialogs.Texts(), QStringList{kFailed});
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
    for (const QString& statement : {QStringLiteral("begin"), QStringLiteral("savepoint a"),
                                     QStringLiteral("begin immediate; delete from info")}) {
        SCOPED_TRACE(statement.toStdString());
        dialogs.Clear();
        refreshes = 0;
        Run(statement);
        EXPECT_EQ(dialogs.Texts(), QStringList{refused});
        EXPECT_FALSE(database.InTransaction());
        EXPECT_EQ(refreshes, 0);
        // Later work is committed at once: another connection sees it.
        database.Execute("update info set " + std::string(db::schema::kName) + "='x' where rowid=1");
        EXPECT_EQ(Rows("select " + std::string(db::schema::kName) + " from info where rowid=1"),
                  std::vector<std::string>{"x"});
    }
    // Statements that end where they began still run.
    dialogs.Clear();
    Run(QStringLiteral("commit"));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("请确认你的SQL语句是否正确！")});
}

}  // namespace
}  // namespace maintenance_test
