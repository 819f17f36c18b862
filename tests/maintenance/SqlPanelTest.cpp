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
    SqlPanelTest() : sqlQuery(database, "ASQLite3QuerySql"), panel(sqlQuery, refreshdata, &window) {
        window.resize(600, 400);
        window.show();
    }

    void Run(const QString& statement) {
        panel.MemoSql->setPlainText(statement);
        panel.ButtonSqlRun->click();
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
            EXPECT_EQ(panel.MemoSql->toPlainText(), c.statement);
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
        {panel.N10, QStringLiteral("select * from [表]")},
        {panel.N11, QStringLiteral("Select * from [表] where [字段] like '%关键字%'")},
        {panel.N13, QStringLiteral("delete from [表] where [编号]=")},
    };
    for (const auto& [entry, statement] : entries) {
        SCOPED_TRACE(statement.toStdString());
        panel.MemoSql->setPlainText(QStringLiteral("typed before\nsecond line"));
        entry->trigger();
        EXPECT_EQ(panel.MemoSql->toPlainText(), statement + QLatin1Char('\n'));
    }
}

TEST_F(SqlPanelTest, HidesAndShowsAgainWithItsText) {
    EXPECT_TRUE(panel.isHidden());
    panel.SQL1Click();
    EXPECT_FALSE(panel.isHidden());
    panel.MemoSql->setPlainText(QStringLiteral("select 1"));
    panel.Button7->click();
    EXPECT_TRUE(panel.isHidden());
    panel.SQL1Click();
    EXPECT_EQ(panel.MemoSql->toPlainText(), QStringLiteral("select 1"));
}

}  // namespace
}  // namespace maintenance_test
