// The add, save and delete commands against a real database file.
#include <functional>

#include "editor/EditorTexts.h"

#include "tests/editor/EditorFixture.h"

namespace editor_test {
namespace {

using testing_support::Customer;

std::string Row(const std::string& number, const Customer& c) {
    return number + "|" + c.name + "|" + c.sex + "|" + c.card + "|" + c.balance + "|" + c.joinDate + "|" +
           c.editDate + "|" + c.tel + "|" + c.mobile + "|" + c.qq + "|" + c.email + "|" + c.address + "|" +
           c.postcode + "|" + c.remark;
}

// Types a whole record into the panel (as pasted text: no typing rule).
// Every field gets a value of its own, so a column mix-up shows.
Customer FillPanel(const testing_support::EditorControls& panel) {
    panel.U_Name->setText(U("O'Brien; drop table info;--"));
    panel.U_Sex->setEditText(U("女"));
    panel.U_card->setText("44030119800101001x");
    panel.U_balance->setText("-250");
    panel.U_postcode->setText("518000");
    panel.U_Tel->setText("075512345678");
    panel.U_Mobile->setText("13912345678");
    panel.U_Address->setText(U("深圳 福田"));
    panel.Beizhu->setPlainText(U("第一行\n第二行"));
    panel.U_QQ->setText("88888");
    panel.U_Email->setText("x@y.example");
    Customer c;
    c.name = G("O'Brien; drop table info;--");
    c.sex = G("女");
    c.card = "44030119800101001x";
    c.balance = "-250";
    c.postcode = "518000";
    c.tel = "075512345678";
    c.mobile = "13912345678";
    c.address = G("深圳 福田");
    c.remark = G("第一行\r\n第二行");  // the memo's lines are stored with CR LF
    c.qq = "88888";
    c.email = "x@y.example";
    return c;
}

using RecordCommandsTest = EditorFixture;
// The commands on either engine: the file, and the same records on the server.
using EngineRecordCommandsTest = EngineEditorFixture;

// --- add -------------------------------------------------------------------------

TEST_F(RecordCommandsTest, AddChecksNameSexAndBalanceInThisOrder) {
    struct Case {
        QString name, sex, balance;
        QString message, balanceAfter;
    };
    const Case cases[] = {
        {"", "", "", U("姓名不能为空"), ""},
        {U("张"), "", "", U("性别不能为空"), ""},
        {U("张"), U("男"), "", U("余额不能为空."), "0"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        ctl->U_Name->setText(c.name);
        ctl->U_Sex->setEditText(c.sex);
        ctl->U_balance->setText(c.balance);
        ctl->Insertrecord->click();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(ctl->U_balance->text(), c.balanceAfter);
    }
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(status->text(1), "before");
    EXPECT_EQ(view->reloads, 0);
}

TEST_P(EngineRecordCommandsTest, AddStoresTheFieldsWithTodayAndShowsAllRecordsOnTheLastRow) {
    // A search result is shown; the add brings back all records.
    query.Close();
    query.SetSQL(database.SearchStatement(db::schema::kNumber));
    query.SetParams({std::string("%1%")});
    query.Open();
    ASSERT_EQ(query.RecordCount(), 1);

    panel->clearForNewRecord();
    Customer typed = FillPanel(*ctl);
    typed.joinDate = typed.editDate = "2024/3/5";
    platform.tickStep = 15;
    ctl->Insertrecord->click();

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], Row("4", typed));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(query.SQL(), std::vector<std::string>{database.SelectAllStatement()});
    EXPECT_EQ(query.RecordCount(), 4);
    EXPECT_EQ(query.RecNo(), 4);
    EXPECT_EQ(status->text(1), U("耗时15毫秒(ms)"));
    // The panel stays as it was, ready to add the same record again.
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(ctl->ID->text(), "");
    EXPECT_EQ(ctl->U_Name->text(), U("O'Brien; drop table info;--"));
    // Committed: another connection can write.
    EXPECT_NO_THROW(ExecElsewhere("delete from info where " + Number() + " = 1"));
}

// A desktop whose dates use digits code page 936 has no form for (Arabic-Indic
// digits and right-to-left marks, as in Egypt): the add stores today in the
// locale's pattern with the digits 0-9, and says nothing.
TEST_F(RecordCommandsTest, AddStoresTodayWithLatinDigitsWhateverDigitsTheLocaleUses) {
    const QLocale egypt(QLocale::Arabic, QLocale::Egypt);
    ASSERT_FALSE(text::toGbk(egypt.toString(QDate(2024, 3, 5), egypt.dateFormat(QLocale::ShortFormat))));
    text::LocaleFormats egyptian(egypt.dateFormat(QLocale::ShortFormat), egypt.timeFormat(QLocale::LongFormat), egypt);
    ui::Clock egyptianClock(egyptian);
    egyptianClock.tick(QDateTime(QDate(2024, 3, 5), QTime(20, 30, 0)));
    editor::RecordCommands addCommands(*panel, database, *view, *status, egyptianClock);

    panel->clearForNewRecord();
    Customer typed = FillPanel(*ctl);
    ui::runGuarded([&] { addCommands.add(); });

    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join(" / ").toStdString();
    typed.joinDate = typed.editDate = "5/3/2024";
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], Row("4", typed));
}

// A failed add is undone and said: the engine's message in the default error
// box, the typed record still in the panel, the grid without the undone row.
TEST_F(RecordCommandsTest, AFailingAddIsRolledBackReportedAndKeepsTheTypedRecord) {
    enum class Failure { Insert, Reload };
    const std::string path = folder.File("db.db");
    const std::string renamed = "alter table info rename column " + std::string(db::schema::kEmail) + " to " + G("邮件");
    const std::string restored = "alter table info rename column " + G("邮件") + " to " + std::string(db::schema::kEmail);
    struct Case {
        Failure failure;
        QString box;
    };
    const Case cases[] = {
        {Failure::Insert, U("数据表 info 中没有字段“邮箱”,无法读取或保存记录.")},
        {Failure::Reload, U("no such table: nosuch.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        testing_support::ExecSql(path, "delete from info where rowid > 3");
        view->fail = false;
        gridCommands->reload();
        dialogs.clear();
        status->setText(1, "before");
        if (c.failure == Failure::Insert) testing_support::ExecSql(path, renamed);
        if (c.failure == Failure::Reload) view->fail = true;

        panel->clearForNewRecord();
        FillPanel(*ctl);
        ctl->Insertrecord->click();

        EXPECT_EQ(Rows().size(), 3u);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::Error);
        EXPECT_EQ(dialogs.boxes[0].text, c.box);
        EXPECT_EQ(status->text(1), U("耗时0毫秒(ms)"));
        EXPECT_EQ(ctl->U_Name->text(), U("O'Brien; drop table info;--"));
        EXPECT_FALSE(panel->isHidden());
        if (c.failure == Failure::Reload) {
            EXPECT_EQ(query.RecordCount(), 0);  // the reload failed
        }
        // Nothing holds the file: the transaction is over.
        EXPECT_NO_THROW(testing_support::ExecSql(path, "insert into info(" + std::string(db::schema::kName) +
                                                           ") values('x')"));
        EXPECT_EQ(Rows().size(), 4u);
        if (c.failure == Failure::Insert) testing_support::ExecSql(path, restored);
    }
}

// --- save ------------------------------------------------------------------------

TEST_P(EngineRecordCommandsTest, SaveWritesElevenColumnsKeepsTheDatesAndPutsTheCursorBack) {
    const auto before = Rows();
    LoadRow(2);
    Customer typed = FillPanel(*ctl);
    typed.joinDate = "2009-12-07";
    typed.editDate = "2009-12-08";
    grid->setCurrentIndex(model->index(2, 5));
    platform.tickStep = 7;
    ctl->Editrecord->click();

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], before[0]);
    EXPECT_EQ(rows[1], Row("2", typed));
    EXPECT_EQ(rows[2], before[2]);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(query.SQL(), std::vector<std::string>{database.SelectAllStatement()});
    EXPECT_EQ(query.RecNo(), 2);
    EXPECT_EQ(grid->currentIndex().column(), 0);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(status->text(1), U("耗时7毫秒(ms)"));
}

TEST_F(RecordCommandsTest, SaveRefusesWithoutAWholeRecordNumberBeforeWriting) {
    // A selection that is no whole number is never where the save goes: the
    // fields belong to record 1, and the question says so.
    struct Case {
        QString id, box;
    };
    const Case cases[] = {
        {"", U("不可编辑")},
        {"abc", editor::texts::saveLoadedRecordQuestion("1", "abc")},
        {" 1", editor::texts::saveLoadedRecordQuestion("1", " 1")},
    };
    const auto before = Rows();
    LoadRow(1);
    ctl->U_Name->setText(U("改名"));
    for (const Case& c : cases) {
        dialogs.clear();
        dialogs.answers = {ui::Button::No};
        ctl->ID->setText(c.id);
        ctl->Editrecord->click();
        EXPECT_EQ(dialogs.texts(), QStringList{c.box});
    }
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(status->text(1), "before");
    EXPECT_FALSE(panel->isHidden());
}

// The fields of a new record ("+") belong to no stored record: a click on a
// row and "编辑" must not empty that row's fields.
TEST_F(RecordCommandsTest, SaveOfANewRecordsFieldsOverASelectedRowIsRefused) {
    const auto before = Rows();
    panel->clearForNewRecord();
    ClickRow(3);
    EXPECT_EQ(ctl->ID->text(), "3");
    ctl->U_Name->setText(U("新名"));
    ctl->Editrecord->click();

    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(dialogs.texts(), QStringList{editor::texts::newRecordNotSaved("3")});
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(ctl->U_Name->text(), U("新名"));
    EXPECT_EQ(status->text(1), "before");
}

// Double-click on row 2, single click on row 1, "编辑": the fields are row
// 2's, so they go to row 2 after a question naming both, or nowhere.
TEST_F(RecordCommandsTest, SaveAfterTheSelectionMovedAsksAndWritesOnlyTheLoadedRecord) {
    struct Case {
        ui::Button answer;
        bool stored;
    };
    for (const Case c : {Case{ui::Button::No, false}, Case{ui::Button::Yes, true}}) {
        SCOPED_TRACE(c.stored);
        const auto before = Rows();
        LoadRow(2);
        ctl->U_Tel->setText("0101");
        ClickRow(1);
        ASSERT_EQ(ctl->ID->text(), "1");
        dialogs.clear();
        dialogs.answers = {c.answer};
        ctl->Editrecord->click();

        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const ui::Box& box = dialogs.boxes[0];
        EXPECT_EQ(box.caption, U("警告"));
        EXPECT_EQ(box.text, editor::texts::saveLoadedRecordQuestion("2", "1"));
        EXPECT_TRUE(box.text.contains(U("编号为2")) && box.text.contains(U("编号为1")));
        EXPECT_EQ(box.buttons, (QList<ui::Button>{ui::Button::Yes, ui::Button::No}));
        EXPECT_EQ(box.defaultButton, ui::Button::No);
        const auto after = Rows();
        EXPECT_EQ(after[0], before[0]);  // the selected record is never written
        EXPECT_EQ(after[2], before[2]);
        if (c.stored) {
            EXPECT_NE(after[1].find("|0101|"), std::string::npos) << after[1];
            EXPECT_TRUE(panel->isHidden());
        } else {
            EXPECT_EQ(after[1], before[1]);
            EXPECT_FALSE(panel->isHidden());
        }
    }
}

// The delete acts on the selected record, which its question names.
TEST_F(RecordCommandsTest, DeleteAfterTheSelectionMovedRemovesTheSelectedRecordItNames) {
    const auto before = Rows();
    LoadRow(2);
    ClickRow(1);
    dialogs.answers = {ui::Button::Yes};
    ctl->Deleterecord->click();
    EXPECT_EQ(dialogs.texts(), QStringList{U("您真的要删除编号为1记录吗?")});
    EXPECT_EQ(Rows(), (std::vector<std::string>{before[1], before[2]}));
}

TEST_F(RecordCommandsTest, SaveEndsAtAFailedRefreshWithOneErrorBox) {
    LoadRow(1);
    ctl->U_Name->setText(U("改名"));
    view->fail = true;
    ctl->Editrecord->click();
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select rowid from info where " +
                                                                   std::string(db::schema::kName) + " = '" +
                                                                   G("改名") + "'"),
              std::vector<std::string>{"1"});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::Error);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(status->text(1), "before");
}

// --- delete ----------------------------------------------------------------------

TEST_F(RecordCommandsTest, DeleteAsksAndAnswerNoChangesNothing) {
    const auto before = Rows();
    LoadRow(2);
    dialogs.answers = {ui::Button::No};
    ctl->Deleterecord->click();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const ui::Box& box = dialogs.boxes[0];
    EXPECT_EQ(box.caption, U("警告"));
    EXPECT_EQ(box.text, U("您真的要删除编号为2记录吗?"));
    EXPECT_EQ(box.icon, ui::Icon::Warning);
    EXPECT_EQ(box.buttons, (QList<ui::Button>{ui::Button::Yes, ui::Button::No}));
    EXPECT_EQ(box.defaultButton, ui::Button::No);
    EXPECT_TRUE(box.topmost);
    EXPECT_EQ(Rows(), before);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(status->text(1), "before");
    EXPECT_EQ(status->text(3), U("您选中了第2条记录"));
    EXPECT_EQ(view->reloads, 0);
}

TEST_P(EngineRecordCommandsTest, DeleteAnsweredYesRemovesTheRecordAndReportsAcrossATickWrap) {
    const auto before = Rows();
    LoadRow(2);
    platform.tick = 0xFFFFFF00u;
    platform.tickStep = 0x180;  // the counter wraps between start and end
    dialogs.answers = {ui::Button::Yes};
    ctl->Deleterecord->click();

    EXPECT_EQ(Rows(), (std::vector<std::string>{before[0], before[2]}));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(status->text(3), "");
    EXPECT_EQ(status->text(1), U("耗时384毫秒(ms)"));
    EXPECT_EQ(ctl->ID->text(), "2");
    EXPECT_EQ(query.RecordCount(), 2);
    EXPECT_EQ(query.RecNo(), 1);
}

TEST_F(RecordCommandsTest, DeleteWithoutASelectedRecordOnlySaysSo) {
    panel->clearForNewRecord();
    ctl->Deleterecord->click();
    EXPECT_EQ(dialogs.texts(), QStringList{U("不可删除,请选中您要删除的记录.")});
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(status->text(1), "before");
}

// --- the stored row must still be the one that was loaded --------------------------

class ChangedElsewhereTest : public EngineEditorFixture {
protected:
    ChangedElsewhereTest() : EngineEditorFixture(Customers()) {}
    static std::vector<Customer> Customers() {
        auto customers = ThreeCustomers();
        customers.push_back(customers[0]);
        return customers;
    }
};

// Another program, a tool or the SQL editor changed or removed the record after
// it was loaded: save and delete write nothing, say so, and keep the panel.
TEST_P(ChangedElsewhereTest, SaveAndDeleteRefuseARecordChangedOrDeletedElsewhere) {
    enum class Command { Save, Delete };
    struct Case {
        Command command;
        bool deleted;
    };
    const Case cases[] = {{Command::Save, false}, {Command::Save, true}, {Command::Delete, false}, {Command::Delete, true}};
    int row = 0;
    for (const Case& c : cases) {
        ++row;
        SCOPED_TRACE(row);
        const std::string where = " where " + Number() + "=" + std::to_string(row);
        LoadRow(row);
        ExecElsewhere(c.deleted ? "delete from info" + where
                                : "update info set " + db::schema::QuoteIdentifier(db::schema::kTel) + "='5550000'" +
                                      where);
        const auto before = Rows();
        dialogs.clear();
        ctl->U_Name->setText(U("改名"));
        if (c.command == Command::Save) ctl->Editrecord->click();
        if (c.command == Command::Delete) ctl->Deleterecord->click();

        EXPECT_EQ(Rows(), before);
        ASSERT_FALSE(dialogs.boxes.empty());
        EXPECT_EQ(dialogs.boxes.back().text, editor::texts::kChangedElsewhere);
        EXPECT_FALSE(panel->isHidden());
        EXPECT_EQ(ctl->U_Name->text(), U("改名"));
        EXPECT_EQ(status->text(1), "before");
        EXPECT_FALSE(database.InTransaction());
    }
}

TEST_P(EngineRecordCommandsTest, ASecondSaveOfTheSameRecordNeedsNoReload) {
    LoadRow(1);
    ctl->U_Tel->setText("111");
    ctl->Editrecord->click();
    panel->show();
    ctl->U_Mobile->setText("222");
    ctl->Editrecord->click();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join('/').toStdString();
    const auto row = Rows()[0];
    EXPECT_NE(row.find("|111|222|"), std::string::npos) << row;
    // And the record can still be deleted.
    ctl->Deleterecord->click();
    EXPECT_EQ(Rows().size(), 2u);
}

// The balance adjusted in the panel is what is stored, to the ends of its
// 32-bit range.
TEST_P(EngineRecordCommandsTest, TheBalanceAdjustedInThePanelIsStored) {
    struct Step {
        const char* amount;
        bool add;
    };
    struct Case {
        int row;
        std::vector<Step> steps;
        std::string stored;
    };
    const Case cases[] = {
        {1, {{"2147483547", true}}, "2147483647"},                     // 100 + ...
        {2, {{"2147483647", false}, {"201", false}}, "-2147483648"},  // 200 - ... - 201
        {3, {{"300", false}}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        LoadRow(c.row);
        for (const Step& step : c.steps) {
            ctl->RMBNum->setText(QString::fromLatin1(step.amount));
            (step.add ? ctl->Button5 : ctl->Button6)->click();
        }
        dialogs.clear();
        ctl->Editrecord->click();
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join('/').toStdString();
        EXPECT_EQ(records->Rows("select " + db::schema::QuoteIdentifier(db::schema::kBalance) + " from info where " +
                                Number() + "=" + std::to_string(c.row)),
                  std::vector<std::string>{c.stored});
        // Loaded again, the panel shows what is stored.
        gridCommands->reload();
        LoadRow(c.row);
        EXPECT_EQ(ctl->U_balance->text().toStdString(), c.stored);
    }
}

TEST_F(RecordCommandsTest, AnUntouchedNullStaysNull) {
    testing_support::ExecSql(folder.File("db.db"), "update info set QQ=null, " + std::string(db::schema::kRemark) +
                                                       "=null where rowid=1");
    gridCommands->reload();
    LoadRow(1);
    ctl->U_Tel->setText("999");
    ctl->Editrecord->click();
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"),
                                         "select QQ is null, " + std::string(db::schema::kRemark) +
                                             " is null from info where rowid=1"),
              std::vector<std::string>{"1|1"});
}

// The table reshaped through the SQL editor: a column dropped and added again
// stands last. Records are read and written by column name, never by place.
TEST_F(RecordCommandsTest, AReshapedTableIsReadAndWrittenByColumnName) {
    const std::string join = std::string(db::schema::kJoinDate);
    testing_support::ExecSql(folder.File("db.db"), "alter table info drop column " + join);
    testing_support::ExecSql(folder.File("db.db"), "alter table info add column " + join + " text");
    gridCommands->reload();
    const auto before = testing_support::QueryRows(folder.File("db.db"), "select * from info where rowid=1");
    LoadRow(1);
    EXPECT_EQ(ctl->U_Tel->text(), "01061234567");
    EXPECT_EQ(ctl->U_Mobile->text(), "13800138000");
    EXPECT_EQ(ctl->Beizhu->toPlainText(), U("老客户"));
    ctl->U_balance->setText("424242");
    ctl->Editrecord->click();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join('/').toStdString();
    std::string expected = before[0];
    expected.replace(expected.find("|100|"), 5, "|424242|");
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select * from info where rowid=1")[0], expected);
}

TEST_F(RecordCommandsTest, AMissingColumnStopsLoadingSavingAndAddingNamingIt) {
    LoadRow(1);
    testing_support::ExecSql(folder.File("db.db"), "alter table info rename column " + std::string(db::schema::kTel) +
                                                       " to " + G("座机"));
    const auto before = Rows();
    const QString message = U("数据表 info 中没有字段“电话”,无法读取或保存记录.");
    ctl->U_Name->setText(U("改名"));
    ctl->Editrecord->click();
    ctl->Insertrecord->click();
    gridCommands->reload();
    LoadRow(1);
    EXPECT_EQ(dialogs.texts(), (QStringList{message, message, message}));
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(ctl->U_Name->text(), U("改名"));  // the failed load left the fields alone
}

// --- bytes that code page 936 does not cover ----------------------------------------

class StoredBytesTest : public EditorFixture {
protected:
    StoredBytesTest() : EditorFixture(Customers()) {}
    static std::vector<Customer> Customers() {
        auto customers = ThreeCustomers();
        customers[0].remark = "\xFF\x80";     // no character of code page 936
        customers[1].remark = "a\r\nb\rc";    // line breaks of every kind
        customers[2].address = "\xB0";        // a lead byte without its trail byte
        customers[2].qq = "\x81\x30";         // a lead byte with a trail byte GBK never has
        return customers;
    }
};

TEST_F(StoredBytesTest, UnchangedLoadedFieldsWriteBackTheirExactBytes) {
    for (int row = 1; row <= 3; ++row) {
        const std::string before = Rows()[static_cast<std::size_t>(row - 1)];
        LoadRow(row);
        ctl->U_Tel->setText("999");
        ctl->Editrecord->click();
        std::string expected = before;
        const std::size_t tel = [&] {  // the eighth cell
            std::size_t at = 0;
            for (int i = 0; i < 7; ++i) at = expected.find('|', at) + 1;
            return at;
        }();
        expected.replace(tel, expected.find('|', tel) - tel, "999");
        EXPECT_EQ(Rows()[static_cast<std::size_t>(row - 1)], expected) << row;
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join('/').toStdString();

    // A copy made by "添加" after loading carries the same bytes.
    LoadRow(1);
    ctl->Insertrecord->click();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].substr(rows[3].rfind('|') + 1), "\xFF\x80");
}

TEST_F(StoredBytesTest, TextWithoutACodePage936FormIsRefusedNamingTheField) {
    struct Case {
        QPushButton* button;
        int row;
        std::function<void()> edit;
        QString message;
    };
    const Case cases[] = {
        {ctl->Insertrecord, 1, [&] { ctl->U_Name->setText(U("笑😀")); }, U("姓名中有无法保存的字符")},
        {ctl->Editrecord, 1, [&] { ctl->U_Email->setText(U("😀@example.com")); }, U("邮箱中有无法保存的字符")},
        // Editing a field that holds undecodable bytes keeps its replacement character.
        {ctl->Editrecord, 3, [&] { ctl->U_QQ->end(false), ctl->U_QQ->insert("1"); },
         U("QQ中有无法保存的字符")},
    };
    const auto before = Rows();
    for (const Case& c : cases) {
        dialogs.clear();
        LoadRow(c.row);
        c.edit();
        c.button->click();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
    }
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(status->text(1), "before");
    EXPECT_EQ(view->reloads, 0);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EngineRecordCommandsTest, testing_support::BothEngines(), testing_support::EngineName);
INSTANTIATE_TEST_SUITE_P(BothEngines, ChangedElsewhereTest, testing_support::BothEngines(), testing_support::EngineName);

}  // namespace
}  // namespace editor_test
