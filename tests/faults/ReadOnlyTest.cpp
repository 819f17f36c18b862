// A db.db the program may read but not write. The user can start and browse;
// every command that writes fails with its message and changes nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

#include "browse/RecordGrid.h"
#include "editor/EditorPanel.h"
#include "maintenance/PasswordPanel.h"
#include "maintenance/SqlPanel.h"
#include "tests/faults/FaultSupport.h"
#include "tests/faults/WindowSteps.h"
#include "text/PasswordDigest.h"
#include "ui/StatusPanels.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// Each test starts from the same state: three records in a window opened on a file that is already
// read-only. The tests drive the window's own buttons and menu entries, then compare the exact
// list of messages and what the panels still show. TearDown closes every test with the same check
// of the file's bytes, so the tests themselves look only at the window. This text is SQLite's own
// message with a full stop added.
const QString kReadOnly = QStringLiteral("attempt to write a readonly database.");

class ReadOnlyTest : public ::testing::Test {
protected:
    ReadOnlyTest() : w({MakeCustomer("张三", 50), MakeCustomer("李四", 200000), MakeCustomer("王五", -20, "女")}) {}

    // The order matters: the bytes are read first as the baseline, then the file is made
    // read-only, and only then does the program open it. Started earlier, the program would have
    // opened a file it could still write.
    void SetUp() override {
        before_ = faults::FileBytes(w.DbPath());
        readOnly_ = std::make_unique<faults::ReadOnlyFile>(w.DbPath());
        ASSERT_TRUE(readOnly_->Effective());
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().tick();
        ASSERT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 3);
        // The tests compare whole message lists, so whatever the start recorded must not be
        // counted among them.
        w.dialogs.clear();
    }
    void TearDown() override {
        // Nothing was written, and the records are all there to browse.
        EXPECT_EQ(faults::FileBytes(w.DbPath()), before_);
        // BrowsingWorks leaves the grid narrowed to one record by its search; the refresh has to
        // bring back all three.
        w.Find<QPushButton>("Refreshdata")->click();
        EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 3);
    }

    WindowFixture w;
    std::string before_;
    // Members are destroyed in reverse order, so this one goes while the fixture in w still
    // exists. Keep it declared after w.
    std::unique_ptr<faults::ReadOnlyFile> readOnly_;
};

TEST_F(ReadOnlyTest, BrowsingWorks) {
    w.Find<QPushButton>("Lastrecord")->click();
    // RecNo counts from 1, so the last of three records is 3.
    EXPECT_EQ(w.Form().records().RecNo(), 3);
    w.Find<QComboBox>("ComboBoxSearch")->setEditText(QStringLiteral("李"));
    w.Find<QPushButton>("ButtonSearch")->click();
    EXPECT_EQ(w.Form().records().RecordCount(), 1);
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

TEST_F(ReadOnlyTest, AddRollsBackAndSaysWhy) {
    editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
    w.Find<QPushButton>("Button_AddDb")->click();
    faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_Name"), QStringLiteral("赵六"));
    testing_support::FindIn<QPushButton>(&panel, "Insertrecord")->click();
    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("attempt to write a readonly database.")});
    EXPECT_TRUE(w.Find<ui::StatusPanels>("StatusBar1")->text(1).startsWith(QStringLiteral("耗时")));
    EXPECT_EQ(testing_support::TextOf(testing_support::FindIn<QLineEdit>(&panel, "U_Name")), QStringLiteral("赵六"));
    // The rollback ended the transaction: no later statement runs inside it.
    EXPECT_NE(sqlite3_get_autocommit(w.Form().database().Handle()), 0);
}

TEST_F(ReadOnlyTest, SaveAndDeleteReportTheEngineAndKeepTheEditor) {
    editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
    faults::LoadRecord(w, 1);
    faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_Name"), QStringLiteral("李四改"));
    // Captured after the edit, so it holds the changed name. The same list is compared after the
    // failed save and again after the failed delete, which shows that neither reloaded nor emptied
    // the fields.
    const QStringList typed = faults::EditorTexts(panel);

    testing_support::FindIn<QPushButton>(&panel, "Editrecord")->click();
    EXPECT_EQ(w.dialogs.texts(), QStringList{kReadOnly});
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(faults::EditorTexts(panel), typed);

    w.dialogs.clear();
    w.Find<QPushButton>("Refreshdata")->click();
    testing_support::FindIn<QPushButton>(&panel, "Deleterecord")->click();  // the question is answered Yes
    // Two messages in order: the question, then the engine's refusal. The record loaded from row
    // 1, counted from 0, has the number 2.
    EXPECT_EQ(w.dialogs.texts(), (QStringList{QStringLiteral("您真的要删除编号为2记录吗?"), kReadOnly}));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(faults::EditorTexts(panel), typed);
}

TEST_F(ReadOnlyTest, ClearAllReportsTheEngine) {
    w.Find<QAction>("DelAllDateInfo")->trigger();  // Yes
    // Box 0 is the question and box 1 the engine's message; the fatal check on the size keeps the
    // index below in range.
    ASSERT_EQ(w.dialogs.boxes.size(), 2u);
    EXPECT_EQ(w.dialogs.boxes[1].text, kReadOnly);
}

TEST_F(ReadOnlyTest, PasswordChangeReportsTheEngineAndKeepsThePanel) {
    maintenance::PasswordPanel& panel = *w.Find<maintenance::PasswordPanel>("SetPassPanel");
    w.Find<QAction>("N14")->trigger();
    testing_support::FindIn<QLineEdit>(&panel, "Pass1")->setText(QStringLiteral("new"));
    testing_support::FindIn<QLineEdit>(&panel, "Pass2")->setText(QStringLiteral("new"));
    testing_support::FindIn<QPushButton>(&panel, "Button10")->click();
    EXPECT_EQ(w.dialogs.texts(), QStringList{kReadOnly});
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&panel, "Pass1")->text(), QStringLiteral("new"));
}

TEST_F(ReadOnlyTest, TheSqlEditorSaysTheStatementFailed) {
    maintenance::SqlPanel& panel = *w.Find<maintenance::SqlPanel>("SQLRun");
    // The statements cover removing rows, changing a row, creating a table and dropping one. All
    // get the panel's single general message instead of the engine's text.
    for (const char* statement : {"delete from info", "update passinfo set passwords='x'",
                                  "create table other(a)", "drop table info"}) {
        w.dialogs.clear();
        testing_support::FindIn<QPlainTextEdit>(&panel, "MemoSql")->setPlainText(QString::fromLatin1(statement));
        testing_support::FindIn<QPushButton>(&panel, "ButtonSqlRun")->click();
        EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("请确认你的SQL语句是否正确！")}) << statement;
    }
}

}  // namespace
