// Another program holds a lock on db.db. The commands wait for it as long as
// the busy timeout says, then the add rolls back and the save and delete
// report the engine's "database is locked"; the window stays usable, nothing
// typed in the editor is lost, and once the lock is gone the same save goes
// through.
#include <gtest/gtest.h>

#include <QPushButton>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <stdexcept>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "tests/faults/WindowSteps.h"
#include "text/Gbk.h"
#include "ui/StatusPanels.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

constexpr int kBusyTimeoutMs = 150;
const QString kLocked = QStringLiteral("database is locked.");

// A second connection in the middle of a write transaction.
class Locker {
public:
    Locker(const std::string& path, const char* begin) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        Exec(begin);
        Exec("insert into passinfo values(9, 'held by another program')");
    }
    ~Locker() { Release(); }
    void Release() {
        if (!db_) return;
        Exec("rollback");
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    sqlite3* db_ = nullptr;
};

TEST(Locked, CommandsWaitReportAndKeepWhatWasTyped) {
    // An exclusive lock keeps readers out too; a reserved one lets them read.
    for (const char* begin : {"begin exclusive", "begin immediate"}) {
        SCOPED_TRACE(begin);
        WindowFixture w({MakeCustomer("张三", 50), MakeCustomer("李四", 200000), MakeCustomer("王五", -20, "女")});
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().tick();
        w.Form().database().SetBusyTimeout(kBusyTimeoutMs);
        editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
        faults::LoadRecord(w, 1);
        faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_Name"), QStringLiteral("李四改"));
        const QStringList typed = faults::EditorTexts(panel);
        const std::vector<std::string> rows = w.InfoRows();

        Locker lock(w.DbPath(), begin);

        QElapsedTimer clock;
        clock.start();
        testing_support::FindIn<QPushButton>(&panel, "Insertrecord")->click();
        const qint64 waited = clock.elapsed();
        EXPECT_GE(waited, kBusyTimeoutMs - 10);
        EXPECT_LT(waited, 3000);  // the short timeout, not the default one
        EXPECT_EQ(w.dialogs.texts(), QStringList{kLocked});
        EXPECT_EQ(faults::EditorTexts(panel), typed);
        EXPECT_TRUE(w.Find<ui::StatusPanels>("StatusBar1")->text(1).startsWith(QStringLiteral("耗时")));
        EXPECT_NE(sqlite3_get_autocommit(w.Form().database().Handle()), 0);
        EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 3);  // the rows it showed

        w.dialogs.clear();
        testing_support::FindIn<QPushButton>(&panel, "Editrecord")->click();
        EXPECT_EQ(w.dialogs.texts(), QStringList{kLocked});
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(faults::EditorTexts(panel), typed);

        w.dialogs.clear();
        testing_support::FindIn<QPushButton>(&panel, "Deleterecord")->click();  // Yes
        EXPECT_EQ(w.dialogs.texts(), (QStringList{QStringLiteral("您真的要删除编号为2记录吗?"), kLocked}));
        EXPECT_EQ(faults::EditorTexts(panel), typed);

        lock.Release();
        EXPECT_EQ(w.InfoRows(), rows);
        w.dialogs.clear();
        w.Find<QPushButton>("Refreshdata")->click();
        EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 3);
        testing_support::FindIn<QPushButton>(&panel, "Editrecord")->click();
        EXPECT_TRUE(w.dialogs.boxes.empty());
        const auto names = w.InfoRows(std::string(db::schema::kName));
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[1], text::gbk(QStringLiteral("李四改")));
    }
}

// A save whose commit waits for another program's read and fails stores
// nothing; once the reader is gone the same save goes through: the failed
// commit must not count as what is stored now.
TEST(Locked, ASaveThatFailedAtCommitGoesThroughOnRetry) {
    WindowFixture w({MakeCustomer("张三", 50), MakeCustomer("李四", 200000)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().tick();
    w.Form().database().SetBusyTimeout(kBusyTimeoutMs);
    editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
    faults::LoadRecord(w, 0);
    faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_balance"), QStringLiteral("424242"));
    const std::vector<std::string> rows = w.InfoRows();

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(w.DbPath().c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from info", nullptr, nullptr, nullptr), SQLITE_OK);
    testing_support::FindIn<QPushButton>(&panel, "Editrecord")->click();
    EXPECT_EQ(w.dialogs.texts(), QStringList{kLocked});
    EXPECT_NE(sqlite3_get_autocommit(w.Form().database().Handle()), 0);
    sqlite3_exec(reader, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(w.InfoRows(), rows);

    w.dialogs.clear();
    testing_support::FindIn<QPushButton>(&panel, "Editrecord")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join(QLatin1Char('|')).toStdString();
    const auto balances = w.InfoRows(std::string(db::schema::kBalance));
    ASSERT_EQ(balances.size(), 2u);
    EXPECT_EQ(balances[0], "424242");
}

}  // namespace
