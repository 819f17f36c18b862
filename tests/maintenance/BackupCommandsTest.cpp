/*
 * Checks the backup and clear-all commands against real SQLite files in a test folder: what each
 * copy is called, what it holds and what the user is told. The fixture's clock gives the day in
 * the names, the dialogs give queued answers and keep the boxes shown, and results are judged by
 * reading rows back and listing the whole folder. A clear-all makes its copy, then asks, then
 * deletes, and the tests stop it at each of these steps. A second SQLite connection plays another
 * program that holds locks.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDateTime>
#include <filesystem>
#include <set>

#include "maintenance/BackupCommands.h"
#include "tests/maintenance/MaintenanceFixture.h"
#include "text/LocaleFormats.h"
#include "ui/Clock.h"
#include "ui/StatusPanels.h"
#include "db/DatabaseError.h"
#include "tests/support/Leftovers.h"

namespace maintenance_test {
namespace {

namespace fs = std::filesystem;

const QString kBackupDone = QStringLiteral("备份数据库,成功!");
const QString kBackupFailed = QStringLiteral("备份数据库,失败!");
// Only the date part reaches the file names: this day gives names that begin with 2009-12-07.
const QDateTime kDay1(QDate(2009, 12, 7), QTime(10, 20, 30));
const QDateTime kDay2(QDate(2009, 12, 8), QTime(9, 0, 0));

class BackupCommandsTest : public MaintenanceFixture {
protected:
    // Runs after the members are built, so the commands already exist when the clock gets its day.
    // They have to ask the clock at each call, which BackupOnTwoDaysKeepsOneCopyPerDay also relies
    // on.
    BackupCommandsTest() { clock.tick(kDay1); }

    // Lists everything directly in the folder, subfolders by name included. Comparing the whole
    // set is what shows that no temporary or half-written file was left behind.
    std::set<std::string> FilesIn(const fs::path& dir) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
    // SQLite answers with the single row "ok" for a sound file. No rows at all give an empty
    // string, which cannot be mistaken for that.
    std::string Integrity(const std::string& path) const {
        const auto rows = testing_support::QueryRows(path, "pragma integrity_check");
        return rows.empty() ? std::string() : rows.front();
    }

    // The order of these members matters, since they are initialised from top to bottom: the clock
    // is built from the formats, and the commands from the status and the clock.
    text::LocaleFormats formats{QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")};
    ui::Clock clock{formats};
    ui::StatusPanels status;
    maintenance::BackupCommands commands{database, grid, view, status, clock, nullptr};
};

// ---- Backup ---------------------------------------------------------------

TEST_F(BackupCommandsTest, BackupTwiceADayReplacesTheFirstCopy) {
    const std::string copy = folder.File("2009-12-07_BAK_.db");
    status.setText(1, QStringLiteral("before"));

    commands.backUp();
    // Pins the first copy down before a record is deleted, so that the two rows found later can
    // only come from the second backup.
    ASSERT_EQ(Numbers(copy), (std::vector<std::string>{"1", "2", "3"}));
    database.Execute("delete from info where " + std::string(db::schema::kNumber) + "=1");
    commands.backUp();

    EXPECT_EQ(dialogs.texts(), (QStringList{kBackupDone, kBackupDone}));
    EXPECT_EQ(Numbers(copy), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(FilesIn(folder.Path()), (std::set<std::string>{"db.db", "2009-12-07_BAK_.db"}));
    // No elapsed-time report and no reload.
    EXPECT_EQ(status.text(1), QStringLiteral("before"));
    EXPECT_EQ(refreshes, 0);
}

TEST_F(BackupCommandsTest, BackupOnTwoDaysKeepsOneCopyPerDay) {
    commands.backUp();
    // The same commands object goes on working; moving the clock alone has to change the name of
    // the next copy.
    clock.tick(kDay2);
    commands.backUp();

    EXPECT_EQ(dialogs.texts(), (QStringList{kBackupDone, kBackupDone}));
    EXPECT_EQ(FilesIn(folder.Path()),
              (std::set<std::string>{"db.db", "2009-12-07_BAK_.db", "2009-12-08_BAK_.db"}));
}

TEST_F(BackupCommandsTest, ASlashInTheDateBecomesADashInTheFileNames) {
    // A clock and commands of its own, since the fixture's are bound to the dashed format. The
    // pattern yyyy/M/d writes 2009/12/7 without a leading zero, so the names begin with 2009-12-7.
    text::LocaleFormats slashed(QStringLiteral("yyyy/M/d"), QStringLiteral("HH:mm:ss"));
    ui::Clock slashedClock(slashed);
    slashedClock.tick(kDay1);
    maintenance::BackupCommands slashedCommands(database, grid, view, status, slashedClock, nullptr);
    // Answers are used up in the order of the boxes: Ok closes the report of the backup, No
    // answers the question of the clear-all, which has made its copy by then.
    dialogs.answers = {ui::Button::Ok, ui::Button::No};

    slashedCommands.backUp();
    slashedCommands.clearAll();

    // The dash is for file names alone, where a slash would separate folders; the text of the
    // clock keeps its slashes.
    EXPECT_EQ(slashedClock.todayText(), QStringLiteral("2009/12/7"));
    EXPECT_EQ(dialogs.texts().front(), kBackupDone);
    EXPECT_EQ(FilesIn(folder.Path()),
              (std::set<std::string>{"db.db", "2009-12-7_BAK_.db", "2009-12-7_BAK_DelAllInfo.dat"}));
}

TEST_F(BackupCommandsTest, CopiesAreTakenOfTheOpenDatabaseAndLandBesideIt) {
    // The program runs in the test folder, which holds a db.db of its own, but
    // has the database of another folder open.
    const fs::path elsewhere = folder.Path() / "data";
    fs::create_directory(elsewhere);
    testing_support::CreateDatabase((elsewhere / "db.db").string(), kStartDigest,
                                    {testing_support::MakeCustomer("赵六", 600)});
    // The commands were built with the fixture's database object before this, so they must take
    // the path from it when they run.
    OpenDatabase((elsewhere / "db.db").string());
    dialogs.answers = {ui::Button::Ok, ui::Button::No};

    commands.backUp();
    commands.clearAll();

    EXPECT_EQ(dialogs.texts().front(), kBackupDone);
    EXPECT_EQ(FilesIn(elsewhere), (std::set<std::string>{"db.db", "2009-12-07_BAK_.db", "2009-12-07_BAK_DelAllInfo.dat"}));
    EXPECT_EQ(FilesIn(folder.Path()), (std::set<std::string>{"db.db", "data"}));
    // One record, against the three of the test folder's own db.db, tells which database was
    // copied.
    EXPECT_EQ(Numbers((elsewhere / "2009-12-07_BAK_.db").string()), std::vector<std::string>{"1"});
    EXPECT_EQ(Numbers((elsewhere / "2009-12-07_BAK_DelAllInfo.dat").string()), std::vector<std::string>{"1"});
}

// Another program's connection with a write transaction under way.
struct PendingWriter {
    explicit PendingWriter(const std::string& path) {
        // Opened without SQLITE_OPEN_CREATE, so a wrong path does not quietly make a new database.
        // The result is not looked at here; the tests assert on the first statement instead.
        sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~PendingWriter() {
        // When a test has already rolled back, this one fails with no transaction to end, and that
        // result is ignored.
        sqlite3_exec(connection, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(connection);
    }
    int Exec(const std::string& sql) { return sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3* connection = nullptr;
};

TEST_F(BackupCommandsTest, ABackupDuringAnotherWriteHoldsOnlyCommittedRows) {
    PendingWriter writer(DbPath());
    // An immediate transaction takes the write lock at once but still lets others read, so the
    // backup can go ahead while row 99 is written and not committed.
    ASSERT_EQ(writer.Exec("begin immediate"), SQLITE_OK);
    ASSERT_EQ(writer.Exec("insert into info(" + std::string(db::schema::kNumber) + ") values(99)"), SQLITE_OK);

    commands.backUp();

    const std::string copy = folder.File("2009-12-07_BAK_.db");
    EXPECT_EQ(dialogs.texts(), QStringList{kBackupDone});
    EXPECT_EQ(Integrity(copy), "ok");
    EXPECT_EQ(Numbers(copy), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(BackupCommandsTest, AFailedBackupSaysSoAndLeavesNoPartialFile) {
    // A folder standing under the backup's name: no copy can be made there.
    fs::create_directory(folder.Path() / "2009-12-07_BAK_.db");

    commands.backUp();

    EXPECT_EQ(dialogs.texts(), QStringList{kBackupFailed});
    // The folder has to survive: clearing the way by deleting whatever bears the name would also
    // let the backup succeed.
    EXPECT_TRUE(fs::is_directory(folder.Path() / "2009-12-07_BAK_.db"));
    EXPECT_EQ(FilesIn(folder.Path()), (std::set<std::string>{"db.db", "2009-12-07_BAK_.db"}));
}

TEST_F(BackupCommandsTest, AFailedBackupKeepsTheEarlierCopyOfTheDay) {
    commands.backUp();
    const std::string copy = folder.File("2009-12-07_BAK_.db");
    ASSERT_EQ(Numbers(copy).size(), 3u);

    // Another program holds the database exclusively for longer than the
    // backup waits.
    database.SetBusyTimeout(100);
    PendingWriter writer(DbPath());
    ASSERT_EQ(writer.Exec("begin exclusive"), SQLITE_OK);
    commands.backUp();
    // Lets go of the lock once the backup has given up, before the copy and the folder are looked
    // at.
    writer.Exec("rollback");

    EXPECT_EQ(dialogs.texts(), (QStringList{kBackupDone, kBackupFailed}));
    EXPECT_EQ(Numbers(copy), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(FilesIn(folder.Path()), (std::set<std::string>{"db.db", "2009-12-07_BAK_.db"}));
}

// ---- Clear-all ------------------------------------------------------------

TEST_F(BackupCommandsTest, ClearAllAnsweredNoKeepsTheRecordsButMakesTheCopy) {
    // The tick counter moves on by 7 per step, and the report is the difference of two readings
    // one step apart, hence 7 milliseconds.
    platform.tickStep = 7;
    dialogs.answers = {ui::Button::No};

    commands.clearAll();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const ui::Box& box = dialogs.boxes.front();
    EXPECT_EQ(box.caption, QStringLiteral("警告"));
    EXPECT_EQ(box.text, QStringLiteral("您真的清空数据库所有数据库吗,本次操作将不可恢复!"));
    EXPECT_EQ(box.icon, ui::Icon::Warning);
    EXPECT_EQ(box.buttons, (QList<ui::Button>{ui::Button::Yes, ui::Button::No}));
    // No is the default, so a hasty Enter deletes nothing.
    EXPECT_EQ(box.defaultButton, ui::Button::No);
    EXPECT_TRUE(box.topmost);

    EXPECT_EQ(Numbers(DbPath()), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Numbers(folder.File("2009-12-07_BAK_DelAllInfo.dat")), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(status.text(1), QStringLiteral("耗时7毫秒(ms)"));
    EXPECT_EQ(refreshes, 0);
}

TEST_F(BackupCommandsTest, ClearAllAnsweredYesEmptiesInfoOnly) {
    // The report is right across a wrap of the tick counter.
    platform.tick = 0xFFFFFFF0u;
    platform.tickStep = 0x20;
    dialogs.answers = {ui::Button::Yes};
    // Kept from before the clear-all, to show that the other table comes through unchanged.
    const auto passwords = Rows("select * from passinfo");

    commands.clearAll();

    EXPECT_TRUE(Numbers(DbPath()).empty());
    EXPECT_EQ(Rows("select * from passinfo"), passwords);
    EXPECT_EQ(refreshes, 1);
    ASSERT_TRUE(grid.Active());
    EXPECT_EQ(grid.RecordCount(), 0);
    EXPECT_EQ(status.text(1), QStringLiteral("耗时32毫秒(ms)"));
    EXPECT_EQ(Numbers(folder.File("2009-12-07_BAK_DelAllInfo.dat")), (std::vector<std::string>{"1", "2", "3"}));
}

// Every clear-all keeps a copy of what it deletes: the second of the day gets
// a name of its own beside the first, which stays as it was.
TEST_F(BackupCommandsTest, ClearAllTwiceADayKeepsACopyOfEach) {
    dialogs.answers = {ui::Button::Yes, ui::Button::Yes};
    commands.clearAll();
    // Gives the second clear-all a record of its own to delete, so the two copies differ and a
    // mix-up of their names would show.
    database.Execute("insert into info(" + std::string(db::schema::kNumber) + ") values(42)");

    commands.clearAll();

    EXPECT_TRUE(Numbers(DbPath()).empty());
    EXPECT_EQ(Numbers(folder.File("2009-12-07_BAK_DelAllInfo.dat")), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Numbers(folder.File("2009-12-07_BAK_DelAllInfo-2.dat")), (std::vector<std::string>{"42"}));
    EXPECT_EQ(FilesIn(folder.Path()), (std::set<std::string>{"db.db", "2009-12-07_BAK_DelAllInfo.dat",
                                                             "2009-12-07_BAK_DelAllInfo-2.dat"}));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

// A copy that cannot be made stops the clear-all before its question: nothing
// is deleted, and the user is told why. A transaction left open on the
// connection is one way the copy fails.
TEST_F(BackupCommandsTest, ClearAllWithoutACopyDeletesNothing) {
    // Left open on the commands' own connection, not on a second one as in the tests with
    // PendingWriter.
    database.Execute("begin; update info set " + std::string(db::schema::kName) + "='x' where rowid=1");
    status.setText(1, QStringLiteral("before"));
    // Queued although no question is expected: should the question come after all, it is answered
    // Yes, and the number of boxes and the records both give it away.
    dialogs.answers = {ui::Button::Yes};

    ui::runGuarded([this] { commands.clearAll(); });
    // Ends the transaction opened above, so that the update to the name is undone before the
    // records are read.
    database.RollBack();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("无法先备份数据库,没有删除任何记录:")))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(Numbers(DbPath()), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(FilesIn(folder.Path()), (std::set<std::string>{"db.db"}));
    EXPECT_EQ(status.text(1), QStringLiteral("before"));
}

TEST_F(BackupCommandsTest, AFailingClearAllReachesTheErrorBoxWithoutAReport) {
    // Dropped through another connection. The copy can still be made without the table, so the
    // clear-all gets as far as its question and fails at the deletion.
    testing_support::ExecSql(DbPath(), "drop table info");
    status.setText(1, QStringLiteral("before"));
    grid.Close();
    dialogs.answers = {ui::Button::Yes};

    ui::runGuarded([this] { commands.clearAll(); });

    // The question and then the error; a single box would mean that it had already stopped at the
    // copy.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes.back().icon, ui::Icon::Error);
    EXPECT_EQ(status.text(1), QStringLiteral("before"));
    EXPECT_EQ(refreshes, 0);
}

// ---- Numbered copies and the copies' permissions ----------------------------

TEST_F(BackupCommandsTest, EachNewCopyOfTheDayGetsTheNextNumberAndEarlierOnesStay) {
    // Returns the path of the copy it made. A record is deleted between the calls, so the copies
    // hold 1, 2, 3, then 2, 3, then 3, and an overwritten one would show.
    EXPECT_EQ(commands.keepNewCopy(QStringLiteral("DelAllInfo.dat")), folder.File("2009-12-07_BAK_DelAllInfo.dat"));
    database.Execute("delete from info where " + std::string(db::schema::kNumber) + "=1");
    EXPECT_EQ(commands.keepNewCopy(QStringLiteral("DelAllInfo.dat")),
              folder.File("2009-12-07_BAK_DelAllInfo-2.dat"));
    database.Execute("delete from info where " + std::string(db::schema::kNumber) + "=2");
    // A name taken by something else is passed over.
    fs::create_directory(folder.Path() / "2009-12-07_BAK_DelAllInfo-3.dat");
    EXPECT_EQ(commands.keepNewCopy(QStringLiteral("DelAllInfo.dat")),
              folder.File("2009-12-07_BAK_DelAllInfo-4.dat"));
    // An ending without an extension takes the number at its end.
    EXPECT_EQ(commands.copyPath(QStringLiteral("Copy"), 2), folder.File("2009-12-07_BAK_Copy-2"));

    EXPECT_EQ(Numbers(folder.File("2009-12-07_BAK_DelAllInfo.dat")), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Numbers(folder.File("2009-12-07_BAK_DelAllInfo-2.dat")), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(Numbers(folder.File("2009-12-07_BAK_DelAllInfo-4.dat")), (std::vector<std::string>{"3"}));
    EXPECT_EQ(FilesIn(folder.Path()),
              (std::set<std::string>{"db.db", "2009-12-07_BAK_DelAllInfo.dat", "2009-12-07_BAK_DelAllInfo-2.dat",
                                     "2009-12-07_BAK_DelAllInfo-3.dat", "2009-12-07_BAK_DelAllInfo-4.dat"}));
}

TEST_F(BackupCommandsTest, ANewCopyThatCannotBeMadeThrowsAndLeavesNothing) {
    database.SetBusyTimeout(100);
    PendingWriter writer(DbPath());
    ASSERT_EQ(writer.Exec("begin exclusive"), SQLITE_OK);

    // Unlike backUp, which reports a failure in a box, keepNewCopy hands the error to its caller.
    EXPECT_THROW(commands.keepNewCopy(QStringLiteral("DelAllInfo.dat")), db::DatabaseError);

    writer.Exec("rollback");
    EXPECT_EQ(FilesIn(folder.Path()), std::set<std::string>{"db.db"});
}

TEST_F(BackupCommandsTest, CopiesCanBeReadByWhoeverCanReadTheDatabase) {
    // Under this mask new files would get 0600 at most, so 0644 on a copy has to be set on
    // purpose. The mask belongs to the whole process and is put back before the first ASSERT,
    // which could leave the test early.
    const mode_t savedMask = ::umask(077);
    ::chmod(DbPath().c_str(), 0644);
    dialogs.answers = {ui::Button::Ok, ui::Button::No};

    commands.backUp();
    commands.backUp();  // replacing the first
    commands.clearAll();
    // The second copy of the day under this ending, after the one of the clear-all, so the
    // numbered name is covered as well.
    const std::string numbered = commands.keepNewCopy(QStringLiteral("DelAllInfo.dat"));
    ::umask(savedMask);

    for (const std::string& copy : {folder.File("2009-12-07_BAK_.db"), folder.File("2009-12-07_BAK_DelAllInfo.dat"),
                                    numbered}) {
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0) << copy;
        // The mask drops the file type from the mode but keeps the set-id and sticky bits, so a
        // stray one of those would fail the test too.
        EXPECT_EQ(st.st_mode & 07777, 0644u) << copy;
    }
}

TEST_F(BackupCommandsTest, ABackupRemovesLeftoversOfAKilledBackupAndNothingElse) {
    // Plants files to be removed beside others that must be left alone. Both lists below have to
    // be empty: the first would name leftovers still there, the second files that were touched
    // without cause.
    const auto planted = testing_support::PlantLeftovers(folder.Path());

    commands.backUp();

    EXPECT_EQ(dialogs.texts(), QStringList{kBackupDone});
    EXPECT_EQ(testing_support::Remaining(folder.Path(), planted), std::vector<std::string>{});
    EXPECT_EQ(testing_support::Disturbed(folder.Path(), planted), std::vector<std::string>{});
}

}  // namespace
}  // namespace maintenance_test
