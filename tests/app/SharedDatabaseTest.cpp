// The whole window on either engine: the file db.db, and the same records on
// a shared database of the private PostgreSQL server. One table of cases, two
// engines; then what only a server brings (a dropped connection, a refused
// start).
#include <gtest/gtest.h>

#include <QAction>
#include <atomic>
#include <chrono>
#include <thread>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "browse/GridCommands.h"
#include "browse/RecordGrid.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "editor/EditorTexts.h"
#include "tests/faults/WindowSteps.h"
#include "tests/support/Engines.h"
#include "tests/support/TestServer.h"
#include "tests/support/WindowFixture.h"
#include "tools/ServerTables.h"
#include "ui/StatusPanels.h"
#include "ui/testing/ScriptedDialogs.h"
#include "ui/UiTexts.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

using testing_support::Engine;
using testing_support::EngineName;

// Scripted dialogs that do something more when the clear-all question
// ("警告") is asked, before answering it.
struct AtTheClearAllQuestion : ui::ScriptedDialogs {
    std::function<void()> act;
    ui::Button showBox(const ui::Box& box) override {
        if (box.caption == QStringLiteral("警告") && act) act();
        return ScriptedDialogs::showBox(box);
    }
};

class EngineWindow : public ::testing::TestWithParam<Engine> {
protected:
    EngineWindow()
        : w({MakeCustomer("张三", 100), MakeCustomer("王五", -20, "女"), MakeCustomer("abc", 7),
             MakeCustomer("a_c", 8)}) {}

    void SetUp() override {
        address_ = w.DbPath();
        if (GetParam() == Engine::Server) {
            host_ = testserver::Host();
            CR_REQUIRE_TEST_SERVER(host_);
            scratch_ = std::make_unique<testserver::ScratchDatabase>(host_);
            db::Database server;
            server.SetFileName(scratch_->Uri());
            ASSERT_TRUE(tools::MoveToServer(w.DbPath(), server).unmovable.empty());
            address_ = scratch_->Uri();
            w.databaseName = address_;
        }
    }

    // `info` through a connection of its own, each row's cells joined by "|".
    std::vector<std::string> Rows() const { return testserver::TableRows(address_); }

    void ExecElsewhere(const std::string& sql) const {
        db::Database other;
        other.SetFileName(address_);
        other.Execute(sql);
    }

    int GridRows() { return w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(); }
    QString Panel0() { return w.Find<ui::StatusPanels>("StatusBar1")->text(0); }

    WindowFixture w;
    std::string address_;
    std::string host_;
    std::unique_ptr<testserver::ScratchDatabase> scratch_;
};

TEST_P(EngineWindow, StartsWithEveryRecordInNumberOrder) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    EXPECT_EQ(GridRows(), 4);
    EXPECT_EQ(Panel0(), browse::recordCountText(4));
    auto* grid = w.Find<browse::RecordGrid>("DBGrid1");
    EXPECT_EQ(grid->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("QQ"));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(grid->model()->index(r, 0).data().toString(), QString::number(r + 1));
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("王五"));
}

// The same keyword finds the same rows on both engines, character for
// character: "_" one character, A-Z in either case, nothing split in halves.
TEST_P(EngineWindow, SearchFindsTheSameRows) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    struct Case {
        QString keyword;
        int rows;
    };
    const Case cases[] = {
        {QStringLiteral("张"), 1}, {QStringLiteral("三"), 1}, {QStringLiteral("A"), 2},
        {QStringLiteral("_"), 4},  {QStringLiteral("a_"), 2}, {QStringLiteral("王三"), 0},
    };
    for (const Case& c : cases) {
        w.Find<QComboBox>("ComboBoxSearch")->setEditText(c.keyword);
        w.Find<QPushButton>("ButtonSearch")->click();
        EXPECT_EQ(GridRows(), c.rows) << c.keyword.toStdString();
    }
}

// Add, save and delete through the window; a save over a record changed
// elsewhere since it was loaded is refused and writes nothing.
TEST_P(EngineWindow, AddSaveAndDeleteWithTheStaleRowCheck) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Find<QPushButton>("Button_AddDb")->click();
    faults::SetField(w.Find<QLineEdit>("U_Name"), QStringLiteral("赵六"));
    w.dialogs.clear();
    w.Find<QPushButton>("Insertrecord")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join('/').toStdString();
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.back().substr(0, 2), "5|");
    EXPECT_EQ(GridRows(), 5);

    faults::LoadRecord(w, 0);
    ExecElsewhere("update info set " + db::schema::QuoteIdentifier(db::schema::kTel) + "='5550000' where " +
                  db::schema::QuoteIdentifier(db::schema::kNumber) + "=1");
    const std::vector<std::string> before = Rows();
    faults::SetField(w.Find<QLineEdit>("U_balance"), QStringLiteral("777"));
    w.dialogs.clear();
    w.Find<QPushButton>("Editrecord")->click();
    EXPECT_EQ(w.dialogs.texts(), QStringList{editor::texts::kChangedElsewhere});
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(w.Find<QLineEdit>("U_balance")->text(), QStringLiteral("777"));

    w.Find<QPushButton>("Refreshdata")->click();
    faults::LoadRecord(w, 0);
    faults::SetField(w.Find<QLineEdit>("U_balance"), QStringLiteral("777"));
    w.dialogs.clear();
    w.Find<QPushButton>("Editrecord")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join('/').toStdString();
    EXPECT_NE(Rows()[0].find("|777|"), std::string::npos) << Rows()[0];

    faults::LoadRecord(w, 1);
    w.dialogs.clear();
    w.Find<QPushButton>("Deleterecord")->click();  // the question is answered Yes
    rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].substr(0, 2), "3|");
    EXPECT_EQ(GridRows(), 4);
}

// The backup and the copy before clear-all are SQLite files of the usual
// form in the working folder, whichever engine the records live in, holding
// every record; clear-all then empties the table.
TEST_P(EngineWindow, BackupAndClearAllLeaveSqliteCopiesOfEveryRecord) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    const std::vector<std::string> before = Rows();
    const auto copies = [&](const std::string& ending) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(w.folder.Path())) {
            const std::string name = entry.path().filename().string();
            if (name != "db.db" && name.ends_with(ending)) found.push_back(entry.path());
        }
        return found;
    };
    const auto recordsIn = [](const std::string& path) { return testserver::TableRows(path); };

    w.dialogs.clear();
    w.Find<QAction>("N4")->trigger();
    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("备份数据库,成功!")});
    const std::vector<std::string> backups = copies(".db");
    ASSERT_EQ(backups.size(), 1u) << [&] {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(w.folder.Path()))
            names += entry.path().filename().string() + " ";
        return names;
    }();
    EXPECT_EQ(recordsIn(backups[0]), before);

    w.dialogs.clear();
    w.Find<QAction>("DelAllDateInfo")->trigger();  // the question is answered Yes
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(GridRows(), 0);
    const std::vector<std::string> kept = copies("DelAllInfo.dat");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(recordsIn(kept[0]), before);
}

// Another desk adds a record while the clear-all question is open: the
// delete takes it too, so the copy kept of what was deleted must hold it.
TEST_P(EngineWindow, ARecordAddedWhileTheClearAllQuestionIsOpenIsInTheCopy) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    AtTheClearAllQuestion dialogs;
    dialogs.act = [&] {
        ExecElsewhere("insert into info(" + db::schema::QuoteIdentifier(db::schema::kName) + ") values('late')");
    };
    w.Find<QAction>("DelAllDateInfo")->trigger();  // the question is answered Yes
    ASSERT_EQ(dialogs.texts(), QStringList{QStringLiteral("您真的清空数据库所有数据库吗,本次操作将不可恢复!")});
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(GridRows(), 0);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(w.folder.Path()))
        if (entry.path().filename().string().ends_with("DelAllInfo.dat")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    const std::vector<std::string> copied = testing_support::RowsOf(kept[0]);
    ASSERT_EQ(copied.size(), 5u);
    EXPECT_EQ(copied[4].substr(0, 7), "5|late|");
}

// The SQL editor's templates quote names as the engine knows them: in
// brackets on the file, in double quotes (the standard's) on the server; the
// statement then runs as typed on either.
TEST_P(EngineWindow, SqlTemplatesQuoteNamesAsTheEngineDoes) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    auto* memo = w.Find<QPlainTextEdit>("MemoSql");
    ASSERT_TRUE(memo);
    w.Find<QAction>("N10")->trigger();
    const bool server = GetParam() == Engine::Server;
    EXPECT_EQ(memo->toPlainText(), server ? QStringLiteral("select * from \"表\"\n") : QStringLiteral("select * from [表]\n"));
    memo->setPlainText(server ? QStringLiteral("select * from \"info\" where \"姓名\" like '%五%'")
                              : QStringLiteral("select * from [info] where [姓名] like '%五%'"));
    w.dialogs.clear();
    w.Find<QPushButton>("ButtonSqlRun")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join('/').toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EngineWindow, testing_support::BothEngines(), EngineName);

// --- what only a server brings ---------------------------------------------

class ServerWindow : public EngineWindow {};

// The server drops the connection while a record is being saved: the user
// hears what happened, nothing is written, the typed values stay in the
// editor, and the next save goes through on a new connection.
TEST_P(ServerWindow, ADroppedConnectionLosesNothingTypedAndTheNextCommandReconnects) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    faults::LoadRecord(w, 0);
    faults::SetField(w.Find<QLineEdit>("U_balance"), QStringLiteral("4242"));
    const std::vector<std::string> before = Rows();
    ExecElsewhere("select pg_terminate_backend(pid) from pg_stat_activity where datname = '" + scratch_->Name() +
                  "' and pid <> pg_backend_pid()");
    w.dialogs.clear();
    w.Find<QPushButton>("Editrecord")->click();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(w.dialogs.boxes[0].text.startsWith(QStringLiteral("与共享数据库服务器的连接中断了")))
        << w.dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(w.Find<editor::EditorPanel>("GroupBox")->isVisible());
    EXPECT_EQ(w.Find<QLineEdit>("U_balance")->text(), QStringLiteral("4242"));

    w.dialogs.clear();
    w.Find<QPushButton>("Editrecord")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join('/').toStdString();
    EXPECT_NE(Rows()[0].find("|4242|"), std::string::npos) << Rows()[0];
}

// The connection drops in the middle of a clear-all, while it waits for
// another desk's unfinished add: the user hears so, nothing is deleted, the
// copy of before the question stays, and the next command works again.
TEST_P(ServerWindow, AConnectionLostInTheMiddleOfAClearAllDeletesNothing) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    db::Database otherDesk;
    otherDesk.SetFileName(address_);
    std::thread cutter;
    std::atomic<bool> cut{false};
    AtTheClearAllQuestion dialogs;
    dialogs.act = [&] {
        // Another desk is adding a record and has not committed yet: the
        // clear-all's lock waits for it; meanwhile its connection is cut.
        otherDesk.StartTransaction();
        otherDesk.Execute("insert into info(" + db::schema::QuoteIdentifier(db::schema::kName) + ") values('late')");
        cutter = std::thread([&, uri = address_, name = scratch_->Name()] {
            db::Database admin;
            admin.SetFileName(uri);
            for (int i = 0; i < 200 && !cut; ++i) {
                db::Dataset ds(admin, "Cut");
                ds.SetSQL("select pg_terminate_backend(pid) from pg_stat_activity where datname = ? and "
                          "wait_event_type = 'Lock'");
                ds.SetParams({name});
                ds.Open();
                if (ds.RecordCount() > 0) cut = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    };
    w.Find<QAction>("DelAllDateInfo")->trigger();  // the question is answered Yes
    cutter.join();
    otherDesk.Commit();
    ASSERT_TRUE(cut);
    ASSERT_EQ(dialogs.boxes.size(), 2u) << dialogs.texts().join('/').toStdString();
    EXPECT_TRUE(dialogs.boxes[1].text.startsWith(QStringLiteral("与共享数据库服务器的连接中断了")))
        << dialogs.boxes[1].text.toStdString();
    EXPECT_EQ(Rows().size(), 5u) << "nothing deleted, the other desk's record kept";
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(w.folder.Path()))
        if (entry.path().filename().string().ends_with("DelAllInfo.dat")) kept.push_back(entry.path());
    EXPECT_EQ(kept.size(), 1u);

    dialogs.clear();
    w.Find<QPushButton>("Refreshdata")->click();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join('/').toStdString();
    EXPECT_EQ(GridRows(), 5);
    dialogs.act = nullptr;
    w.Find<QAction>("DelAllDateInfo")->trigger();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(GridRows(), 0);
}

// The connection drops before a refresh: it says so and shows what it can;
// the next refresh connects anew and loads every record.
TEST_P(ServerWindow, ARefreshAfterALostConnectionSaysSoAndTheNextLoadsEverything) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    ExecElsewhere("insert into info(" + db::schema::QuoteIdentifier(db::schema::kName) + ") values('fifth')");
    ExecElsewhere("select pg_terminate_backend(pid) from pg_stat_activity where datname = '" + scratch_->Name() +
                  "' and pid <> pg_backend_pid()");
    w.dialogs.clear();
    w.Find<QPushButton>("Refreshdata")->click();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u) << w.dialogs.texts().join('/').toStdString();
    EXPECT_TRUE(w.dialogs.boxes[0].text.startsWith(QStringLiteral("与共享数据库服务器的连接中断了")))
        << w.dialogs.boxes[0].text.toStdString();
    w.dialogs.clear();
    w.Find<QPushButton>("Refreshdata")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join('/').toStdString();
    EXPECT_EQ(GridRows(), 5);
    EXPECT_EQ(Panel0(), browse::recordCountText(5));
}

// Another desk changes, then deletes, the record this desk has in its
// editor: the panel says so at once, what was typed stays until the user
// asks for the stored values, and the save's own check still refuses.
TEST_P(ServerWindow, AnotherDesksChangeOfTheEditedRecordIsToldAndTypingKept) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    auto* panel = w.Find<editor::EditorPanel>("GroupBox");
    auto* notice = w.Find<QLabel>("storedChangedNotice");
    auto* load = w.Find<QPushButton>("loadStoredButton");
    faults::LoadRecord(w, 0);
    faults::SetField(w.Find<QLineEdit>("U_balance"), QStringLiteral("4242"));
    const std::string number = db::schema::QuoteIdentifier(db::schema::kNumber);
    const std::string tel = db::schema::QuoteIdentifier(db::schema::kTel);

    ExecElsewhere("update info set " + tel + "='5550000' where " + number + "=2");  // another record
    ExecElsewhere("update info set " + tel + "='5551234' where " + number + "=1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->noticeShown(); }, 2000));
    EXPECT_EQ(notice->text(), QStringLiteral("该记录已被其他用户修改"));
    EXPECT_TRUE(load->isVisible());
    EXPECT_EQ(w.Find<QLineEdit>("U_balance")->text(), QStringLiteral("4242"));
    EXPECT_EQ(w.Find<QLineEdit>("U_Tel")->text(), QString());

    w.dialogs.clear();
    w.Find<QPushButton>("Editrecord")->click();
    EXPECT_EQ(w.dialogs.texts(), QStringList{editor::texts::kChangedElsewhere});
    EXPECT_EQ(w.Find<QLineEdit>("U_balance")->text(), QStringLiteral("4242"));

    load->click();
    EXPECT_FALSE(panel->noticeShown());
    EXPECT_EQ(w.Find<QLineEdit>("U_Tel")->text(), QStringLiteral("5551234"));
    EXPECT_EQ(w.Find<QLineEdit>("U_balance")->text(), QStringLiteral("100"));

    faults::SetField(w.Find<QLineEdit>("U_balance"), QStringLiteral("99"));
    ExecElsewhere("delete from info where " + number + "=1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->noticeShown(); }, 2000));
    EXPECT_EQ(notice->text(), QStringLiteral("该记录已被其他用户删除"));
    EXPECT_FALSE(load->isVisible());
    EXPECT_EQ(w.Find<QLineEdit>("U_balance")->text(), QStringLiteral("99"));
    EXPECT_EQ(GridRows(), 3);
    EXPECT_EQ(Panel0(), browse::recordCountText(3));
}

// The connection breaks: the status bar says so, the program connects again
// by itself, and the grid then shows what was written while it was away.
TEST_P(ServerWindow, ABrokenConnectionIsShownMadeAgainAndTheGridReadAgain) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    auto* status = w.Find<ui::StatusPanels>("StatusBar1");
    {
        // Held while the desk is away: its writes are announced to no one.
        db::Database other;
        other.SetFileName(address_);
        other.Execute("select pg_terminate_backend(pid) from pg_stat_activity where datname = '" + scratch_->Name() +
                      "' and pid <> pg_backend_pid()");
        other.Execute("delete from info where " + db::schema::QuoteIdentifier(db::schema::kNumber) + "=3");
        ASSERT_TRUE(QTest::qWaitFor([&] { return status->text(1) == QStringLiteral("与共享数据库服务器的连接中断了,正在重新连接…"); }, 2000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text(1) == QStringLiteral("已重新连接共享数据库服务器"); }, 5000));
    EXPECT_EQ(GridRows(), 3);
    EXPECT_EQ(Panel0(), browse::recordCountText(3));
    // Announcements come again on the new connection.
    ExecElsewhere("delete from info where " + db::schema::QuoteIdentifier(db::schema::kNumber) + "=4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return GridRows() == 2; }, 2000));
}

// A start that cannot reach the records says why in one line and ends.
TEST_P(ServerWindow, ARefusedStartSaysWhyInOneMessage) {
    struct Case {
        const char* what;
        std::function<std::string()> address;
        QString says;
    };
    const Case cases[] = {
        {"no such database", [&] { return testserver::UriOf(host_, "no_such_database"); },
         QStringLiteral("无法连接共享数据库:服务器地址不对,或服务器没有运行。")},
        {"no server there", [&] { return testserver::UriOf("/nonexistent", "x"); },
         QStringLiteral("无法连接共享数据库:服务器地址不对,或服务器没有运行。")},
        {"tables missing",
         [&] {
             ExecElsewhere("drop table info");
             return address_;
         },
         QStringLiteral("共享数据库中没有客户信息表,请先用 cr-prepare-db --database 准备。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.databaseName = c.address();
        w.dialogs.clear();
        EXPECT_EQ(w.Start(), MainWindow::Outcome::Ended);
        EXPECT_EQ(w.dialogs.texts(), QStringList{c.says});
    }
}

TEST_P(ServerWindow, ARefusedLoginSaysSoAndThePasswordIsAskedMasked) {
    const std::string role = "desk_" + scratch_->Name();
    ExecElsewhere("create role " + role + " login password 'right' in role cr_password");
    ExecElsewhere("grant all on info, passinfo to " + role);
    w.databaseName = address_.substr(0, address_.find('?')) + "?user=" + role;
    w.dialogs.passwords.push_back("wrong");  // the server's prompt comes first
    w.dialogs.clear();
    EXPECT_EQ(w.Start(), MainWindow::Outcome::Ended);
    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("共享数据库服务器拒绝了登录:用户名或服务器密码不对。")});
    ASSERT_FALSE(w.dialogs.prompts.empty());
    EXPECT_EQ(w.dialogs.prompts[0].caption, QStringLiteral("请输入数据库服务器密码"));

    w.dialogs.passwords.clear();
    w.dialogs.passwords.push_back("right");
    EXPECT_EQ(w.Start(), MainWindow::Outcome::Running);  // then the management password "abc"
    EXPECT_EQ(GridRows(), 4);
    w.Form().database().Close();
    ExecElsewhere("drop owned by " + role + "; drop role " + role);
}

INSTANTIATE_TEST_SUITE_P(OnTheServer, ServerWindow, ::testing::Values(Engine::Server), EngineName);

}  // namespace
