// The database file, the connection and running statement texts; what is
// not the file engine's own also on the private server.
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "tests/db/DbTestSupport.h"

namespace {

using dbtest::DbTest;
using dbtest::ErrorOf;
using dbtest::TempDir;

// Tests of this class run once for each engine through TEST_P. Tests tied to a file on disk or to
// SQLite's own wording use DbTest with TEST_F instead and run once.
class EngineDatabaseTest : public dbtest::OnBothEngines<DbTest> {};

// Runs the test body in another working directory.
class ScopedWorkingDirectory {
public:
    // The old directory is read in the initialiser, before the body switches; the other way round
    // the destructor would restore the new directory.
    explicit ScopedWorkingDirectory(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(DatabaseFileNameTest, TrimsAndAddsTheDefaultExtension) {
    struct Case {
        const char* assigned;
        const char* expected;
    };
    // A dot counts as an extension just in the last path part: "data.v1/db" still gets ".sqb",
    // while "db.db" and ".hidden" stay as they are. A name that is empty after trimming stays
    // empty, so the default extension alone never becomes a file name.
    const Case cases[] = {
        {"  db.db \t", "db.db"},     {"db", "db.sqb"},
        {"data.v1/db", "data.v1/db.sqb"}, {"./db", "./db.sqb"},
        {"/srv/x.y/db.sqlite", "/srv/x.y/db.sqlite"}, {".hidden", ".hidden"},
        {"\xB1\xE0\xBA\xC5", "\xB1\xE0\xBA\xC5.sqb"}, {"", ""}, {"   ", ""},
    };
    for (const Case& c : cases) {
        db::Database database;
        database.SetDefaultExt(".sqb");
        database.SetFileName(c.assigned);
        EXPECT_EQ(database.FileName(), c.expected) << '"' << c.assigned << '"';
    }
}

TEST(DatabaseOpenTest, BareNameLivesInTheWorkingDirectory) {
    TempDir dir;
    // Declared after the TempDir, so it is destroyed first and the process has left the directory
    // before the TempDir object goes.
    ScopedWorkingDirectory cwd(dir.Path());
    db::Database database;
    database.SetFileName("db.db");
    // Asked back from the system rather than built from dir.Path(), because the system may spell
    // the same directory differently, for instance with symbolic links resolved.
    const std::string expected = std::filesystem::current_path().string() + "/db.db";
    EXPECT_EQ(database.ResolvedPath(), expected);
    database.Execute("create table t(v)");
    EXPECT_TRUE(std::filesystem::exists(expected));
}

TEST(DatabaseOpenTest, TheInMemoryNameNamesNoFile) {
    TempDir dir;
    ScopedWorkingDirectory cwd(dir.Path());
    db::Database database;
    // The special name must come through ResolvedPath unchanged. Were it joined to the working
    // directory like a bare name, the create below would leave a file there and the directory
    // would not be empty.
    database.SetFileName(db::Database::kInMemory);
    EXPECT_EQ(database.ResolvedPath(), ":memory:");
    database.Execute("create table t(v); insert into t values(1)");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(DatabaseOpenTest, MissingFileNameFailsEveryEntry) {
    db::Database database;
    db::Dataset ds(database, "Q");
    ds.SetSQL("select 1");
    // Commit and RollBack are on the list too: the missing name is reported before the engine
    // could complain that no transaction is active. The dataset passes the database's message on
    // without putting its own name in front.
    const std::function<void()> entries[] = {
        [&] { database.Open(); },
        [&] { database.Execute("select 1"); },
        [&] { database.StartTransaction(); },
        [&] { database.Commit(); },
        [&] { database.RollBack(); },
        [&] { ds.Open(); },
    };
    for (const auto& entry : entries) EXPECT_EQ(ErrorOf(entry), "Missing database property");
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(ds.Active());
}

TEST_F(DbTest, MustExistRefusesAMissingFileAndCreatesNothing) {
    const std::string path = dir.File("absent.db");
    database.SetFileName(path);
    database.SetMustExist(true);
    EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Database " + path + " does not exist");
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(std::filesystem::exists(path));

    database.SetMustExist(false);
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_TRUE(std::filesystem::exists(path));
    // Without this Close the next Open would meet a connection that is already there and would not
    // show that an existing file satisfies MustExist.
    database.Close();

    database.SetMustExist(true);
    EXPECT_EQ(ErrorOf([&] { database.Open(); }), "<no error>");
}

TEST_F(DbTest, FileThatIsNotADatabaseFailsAtTheFirstStatement) {
    // 615 bytes that do not begin with the SQLite header, so the engine rejects the file when a
    // statement makes it read the first page.
    std::ofstream(dir.File("test.db")) << "customer list\r\n" << std::string(600, 'x');
    database.Open();  // the engine reads nothing yet
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(ErrorOf([&] { database.Execute("select * from info"); }), "file is not a database");
    db::Dataset ds(database, "Q");
    ds.SetSQL("select * from info");
    EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "file is not a database");
    EXPECT_FALSE(ds.Active());
}

TEST_F(DbTest, FileThatCannotBeOpenedFailsAtTheFirstStatement) {
    database.SetFileName(dir.File("no-such-folder/test.db"));
    // With MustExist left alone, even a missing folder is not reported by Open; the connection
    // object exists and the engine's message comes with the statement.
    EXPECT_EQ(ErrorOf([&] { database.Open(); }), "<no error>");
    EXPECT_EQ(ErrorOf([&] { database.Execute("create table t(v)"); }),
              "unable to open database file");
}

TEST_F(DbTest, ExecuteRunsEveryStatementAndKeepsDoneOnesOnFailure) {
    database.Execute("create table t(v);\r\ninsert into t values('a'); insert into t values('b');");
    EXPECT_EQ(Query("select v from t"), (std::vector<std::string>{"a", "b"}));

    // No transaction is open, so every statement commits by itself: 'c' is stored before the
    // second one fails, and 'd' is not reached. The error neither undoes earlier work nor closes
    // the connection.
    EXPECT_EQ(ErrorOf([&] {
                  database.Execute("insert into t values('c'); insert into nosuch values(1); "
                                   "insert into t values('d')");
              }),
              "no such table: nosuch");
    EXPECT_EQ(Query("select v from t"), (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_EQ(ErrorOf([&] { database.Execute("selec 1"); }), "near \"selec\": syntax error");
    EXPECT_TRUE(database.Connected());
}

TEST_F(DbTest, ExecuteIgnoresABlankRemainder) {
    database.Execute("create table t(v)");
    // After the insert come blanks and lone semicolons, which hold no statement to run. They must
    // end the loop over the text quietly instead of raising an error or running the insert twice.
    database.Execute("insert into t values(1); \r\n ;; \r\n");
    database.Execute(" ; \r\n");
    database.Execute("");
    EXPECT_EQ(Query("select count(*) from t"), (std::vector<std::string>{"1"}));
}

TEST_F(DbTest, ExecuteBindsToTheFirstStatementOnly) {
    database.Execute("create table t(v)");
    // The one value goes to the first placeholder. The second statement runs with its placeholder
    // unbound, which SQLite reads as null, hence the null in row 2. The bytes are not valid UTF-8
    // and must still come back as given.
    database.Execute("insert into t values(?); insert into t values(?)",
                     {std::string("\xB1\xE0\xFF\x80")});
    EXPECT_EQ(Query("select v from t where rowid=1"), (std::vector<std::string>{"\xB1\xE0\xFF\x80"}));
    EXPECT_EQ(Query("select v is null from t where rowid=2"), (std::vector<std::string>{"1"}));

    // The column has no declared type, so SQLite stores the value as it was bound; "integer" shows
    // that the number was not passed as text.
    database.Execute("insert into t values(?)", {42LL});
    EXPECT_EQ(Query("select typeof(v) from t where rowid=3"), (std::vector<std::string>{"integer"}));

    // A value without a placeholder is an error, not silently dropped.
    EXPECT_EQ(ErrorOf([&] { database.Execute("insert into t values(?)", {1LL, 2LL}); }),
              "column index out of range");
    EXPECT_EQ(Query("select count(*) from t"), (std::vector<std::string>{"3"}));
}

// Statements with values are kept prepared between runs; a row handed out
// may run the same text again before the first run has ended.
TEST_F(DbTest, AStatementRunsAgainFromInsideItsOwnRows) {
    database.Execute("create table t(v integer)");
    for (long long i = 1; i <= 3; ++i) database.Execute("insert into t values(?)", {i});
    const std::string below = "select v from t where v < ? order by v";
    std::vector<std::string> seen;
    // The outer run yields 1, 2 and 3 for v < 4. For the row 3 the inner run of the same text
    // yields 1 and 2, giving "3:12". If both shared one statement, the inner run would rebind and
    // restart the outer one. The outer row's views are read again after the inner run, so they
    // must stay valid across it.
    database.ForEachRow(below, {4LL}, [&](const std::vector<std::string_view>& outer) {
        std::string inner;
        database.ForEachRow(below, {std::stoll(std::string(outer[0]))},
                            [&](const std::vector<std::string_view>& row) { inner += row[0]; });
        seen.push_back(std::string(outer[0]) + ":" + inner);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1:", "2:1", "3:12"}));
    // And once the first run has ended, the kept statement serves again.
    std::string again;
    database.ForEachRow(below, {3LL}, [&](const std::vector<std::string_view>& row) { again += row[0]; });
    EXPECT_EQ(again, "12");
}

TEST_F(DbTest, TransactionsCommitAndRollBack) {
    database.Execute("create table t(v)");
    database.StartTransaction();
    database.Execute("insert into t values('gone')");
    database.RollBack();
    database.StartTransaction();
    database.Execute("insert into t values('kept')");
    database.Commit();

    // A second connection to the same file sees just what was committed, so "kept" alone proves
    // that the commit reached the file and the rollback did not.
    db::Database other;
    other.SetFileName(database.FileName());
    db::Dataset ds(other, "Q");
    ds.SetSQL("select v from t");
    ds.Open();
    EXPECT_EQ(ColumnTexts(ds, 0), (std::vector<std::string>{"kept"}));

    EXPECT_EQ(ErrorOf([&] { database.Commit(); }),
              "cannot commit - no transaction is active");
}

// Any statement connects on demand, StartTransaction included. Close drops the handle, may be
// called again, and leaves the database ready to reconnect at the next statement.
TEST_P(EngineDatabaseTest, StatementsOpenTheConnectionAndCloseEndsIt) {
    EXPECT_FALSE(database.Connected());
    database.StartTransaction();
    EXPECT_TRUE(database.Connected());
    database.RollBack();
    database.Close();
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.Handle(), nullptr);
    database.Close();  // nothing to do
    database.Execute("create table t(v text)");
    EXPECT_TRUE(database.Connected());
}

TEST_F(DbTest, LockedDatabaseWaitsForTheBusyTimeoutThenFails) {
    database.Execute("create table t(v)");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.FileName().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // The immediate transaction takes the write lock at once and holds it until the rollback
    // below, so the other connection can't write meanwhile.
    ASSERT_EQ(sqlite3_exec(other, "begin immediate; insert into t values(1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    // Set while the connection is already open, so the new timeout has to reach the live
    // connection and not just the next one.
    database.SetBusyTimeout(200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { database.Execute("insert into t values(2)"); }), "database is locked");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    // The lower bound sits under 200 ms to allow for coarse sleeping; the upper one catches a wait
    // that ignores the value set.
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 3000);

    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    database.Execute("insert into t values(3)");
    // Row 1 was rolled back and row 2 was refused, which leaves 3 alone; the failed insert must
    // not be run later.
    EXPECT_EQ(Query("select v from t"), (std::vector<std::string>{"3"}));
}

TEST_F(DbTest, GetFieldNamesListsColumnsInTableOrder) {
    database.Execute("create table \"\xB1\xE0\xBA\xC5\"(\"\xD3\xE0\xB6\xEE\" integer, b text, A)");
    // The old entry must be replaced, not added to. Expecting "b" before "A" rules out a sorted
    // list.
    std::vector<std::string> list = {"stale"};
    database.GetFieldNames("\xB1\xE0\xBA\xC5", list);
    EXPECT_EQ(list, (std::vector<std::string>{"\xD3\xE0\xB6\xEE", "b", "A"}));
}

TEST_P(EngineDatabaseTest, GetFieldNamesFailuresLeaveTheListEmpty) {
    database.Execute("create table info(a text)");
    const std::string tables[] = {
        "nosuch",
        // A name cannot end the statement and start another one.
        "info\"); drop table info; --",
    };
    // Failure is reported by an empty list, not by an exception, so the old entries must go even
    // when nothing is read. The count afterwards would fail if the second name had dropped the
    // table.
    for (const std::string& table : tables) {
        std::vector<std::string> list = {"one", "two"};
        database.GetFieldNames(table, list);
        EXPECT_TRUE(list.empty()) << table;
    }
    EXPECT_EQ(Query("select count(*) from info"), (std::vector<std::string>{"0"}));

    // Without a file name the connection itself cannot be opened; GetFieldNames swallows that
    // error as well.
    db::Database unnamed;
    std::vector<std::string> list = {"one"};
    EXPECT_NO_THROW(unnamed.GetFieldNames("info", list));
    EXPECT_TRUE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EngineDatabaseTest, testserver::BothEngines(), testserver::EngineName);

}  // namespace
