// What the SQL editor does to the table and the connection must never cost
// the commands their data: a transaction it would leave open, a row it
// changes or removes under a loaded record, a table made into a view.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "editor/EditorTexts.h"
#include "tests/faults/WindowSteps.h"
#include "text/Gbk.h"
#include "ui/StatusPanels.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

class SqlEditorTest : public ::testing::Test {
protected:
    SqlEditorTest() : w({MakeCustomer("张三", 50), MakeCustomer("李四", 200), MakeCustomer("王五", 300, "女")}) {}

    void SetUp() override {
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().tick();
    }

    void RunSql(const std::string& statement) {
        w.Find<QPlainTextEdit>("MemoSql")->setPlainText(text::fromGbk(statement));
        w.Find<QPushButton>("ButtonSqlRun")->click();
    }
    // A balance as another connection reads it from the file.
    std::string StoredBalance(int number) {
        return testing_support::QueryRows(w.DbPath(), "select " + std::string(db::schema::kBalance) +
                                                          " from info where rowid=" + std::to_string(number))
            .at(0);
    }

    WindowFixture w;
};

// "begin" in the SQL editor: undone at once and said, so a later save is in
// the file when the program ends, and an add that fails takes nothing along.
TEST_F(SqlEditorTest, ATransactionLeftOpenIsUndoneSoLaterWorkIsKept) {
    RunSql("begin");
    EXPECT_EQ(w.dialogs.texts(),
              QStringList{QStringLiteral(
                  "SQL编辑器中的每条语句都单独执行,不支持事务语句(begin、savepoint 等),该事务已撤销.")});
    EXPECT_FALSE(w.Form().database().InTransaction());

    faults::LoadRecord(w, 0);
    faults::SetField(w.Find<QLineEdit>("U_balance"), QStringLiteral("424242"));
    w.dialogs.clear();
    w.Find<QPushButton>("Editrecord")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join('/').toStdString();
    EXPECT_EQ(StoredBalance(1), "424242");

    // An add that fails (no name column any more) undoes only itself.
    testing_support::ExecSql(w.DbPath(), "alter table info rename column " + std::string(db::schema::kName) + " to x");
    w.Find<QPushButton>("Button_AddDb")->click();
    faults::SetField(w.Find<QLineEdit>("U_Name"), QStringLiteral("赵六"));
    w.Find<QPushButton>("Insertrecord")->click();
    EXPECT_EQ(StoredBalance(1), "424242");
    EXPECT_EQ(w.InfoRows("rowid").size(), 3u);
}

// A record changed or removed through the SQL editor after it was loaded:
// the panel's older values never overwrite it, and a save of a removed one
// never looks like success.
TEST_F(SqlEditorTest, SavingOverAChangeOrARemovalFromTheSqlEditorIsRefused) {
    const QString changedElsewhere = editor::texts::kChangedElsewhere;
    struct Case {
        const char* what;
        std::string statement;
    };
    const Case cases[] = {
        {"telephone changed", "update info set " + std::string(db::schema::kTel) + "='5550000' where rowid=1"},
        {"record deleted", "delete from info where rowid=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        faults::LoadRecord(w, 0);
        RunSql(c.statement);
        w.Find<QPushButton>("Refreshdata")->click();
        const std::vector<std::string> before = w.InfoRows();
        faults::SetField(w.Find<QLineEdit>("U_balance"), QStringLiteral("777"));
        w.dialogs.clear();
        w.Find<QPushButton>("Editrecord")->click();
        EXPECT_EQ(w.dialogs.texts(), QStringList{changedElsewhere});
        EXPECT_EQ(w.InfoRows(), before);
        EXPECT_TRUE(w.Find<editor::EditorPanel>("GroupBox")->isVisible());
        EXPECT_EQ(w.Find<QLineEdit>("U_balance")->text(), QStringLiteral("777"));
    }
}

// `info` made into a view: the add cannot write it, rolls back, and says so
// with the engine's message; the typed record stays in the panel.
TEST_F(SqlEditorTest, AnAddThatCannotWriteSaysWhy) {
    RunSql("alter table info rename to info_t");
    RunSql("create view info as select * from info_t");
    w.Find<QPushButton>("Refreshdata")->click();
    w.Find<QPushButton>("Button_AddDb")->click();
    faults::SetField(w.Find<QLineEdit>("U_Name"), QStringLiteral("赵六"));
    w.dialogs.clear();
    w.Find<QPushButton>("Insertrecord")->click();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].icon, ui::Icon::Error);
    EXPECT_EQ(w.dialogs.boxes[0].text, QStringLiteral("cannot modify info because it is a view."));
    EXPECT_EQ(w.Find<QLineEdit>("U_Name")->text(), QStringLiteral("赵六"));
    EXPECT_EQ(testing_support::QueryRows(w.DbPath(), "select count(*) from info_t"), std::vector<std::string>{"3"});
    EXPECT_TRUE(w.Find<ui::StatusPanels>("StatusBar1")->text(1).startsWith(QStringLiteral("耗时")));
}

}  // namespace
