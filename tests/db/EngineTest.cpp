// What the program asks of either engine, asked of both: the SQLite file and
// a database on the private PostgreSQL server. One table of cases, two engines.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/Connection.h"
#include "db/CustomerRecord.h"
#include "db/Schema.h"
#include "db/postgres/PgConnection.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/TestServer.h"

namespace {

using dbtest::ErrorOf;

using testserver::Engine;

class EngineTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Server) {
            host_ = testserver::Host();
            CR_REQUIRE_TEST_SERVER(host_);
            scratch_ = std::make_unique<testserver::ScratchDatabase>(host_);
            database.SetFileName(scratch_->Uri());
        } else {
            database.SetFileName(dir_.File("test.db"));
        }
        for (const std::string& sql : database.GetDialect().CreateTablesStatements()) database.Execute(sql);
    }

    // Adds a record with the given name and remark through the program's own insert.
    void AddRecord(const std::string& name, const std::string& remark = "") {
        db::CustomerRecord record;
        record.Set(db::schema::kNameColumn, name);
        record.Set(db::schema::kSexColumn, std::string("\xC4\xD0"));  // 男
        record.Set(db::schema::kBalanceColumn, std::string("0"));
        record.Set(db::schema::kRemarkColumn, remark);
        database.Execute(db::schema::InsertRecordStatement(), record.InsertValues("2009-12-07"));
    }

    std::vector<std::string> Column(const std::string& sql, const db::Params& params = {}, int column = 0) {
        db::Dataset ds(database, "Check");
        ds.SetSQL(sql);
        ds.SetParams(params);
        ds.Open();
        std::vector<std::string> out;
        for (int r = 0; r < ds.RecordCount(); ++r) out.push_back(ds.IsNullAt(r, column) ? "<null>" : ds.TextAt(r, column));
        return out;
    }

    std::string NameColumn() const { return db::schema::QuoteIdentifier(db::schema::kName); }

    dbtest::TempDir dir_;
    std::string host_;
    std::unique_ptr<testserver::ScratchDatabase> scratch_;
    db::Database database;
};

// Code page 936 bytes stay exactly as they are, both ways: Chinese
// characters, the user-defined areas, ASCII controls, a lone "?" that is no
// placeholder inside a quoted text.
TEST_P(EngineTest, TextBytesGoInAndComeBackUnchanged) {
    const std::vector<std::string> values = {
        "plain",
        "\xD5\xC5\xC8\xFD",          // 张三
        "\xAA\xA1\xFE\xFE",          // user-defined area
        "\x81\x40\xFE\x4F",          // lowest and high trail bytes
        "tab\there\r\nline",
        "quote ' and \" and ? and $1",
        "",
    };
    for (const std::string& v : values) AddRecord(v);
    const std::vector<std::string> stored =
        Column(database.SelectAllStatement(), {}, db::schema::kNameColumn);
    EXPECT_EQ(stored, values);
    // A "?" inside a quoted text is no placeholder; the one outside is.
    EXPECT_EQ(Column("select '?' || ? as x", {std::string("\xCD\xF5")}), std::vector<std::string>{"?\xCD\xF5"});
}

TEST_P(EngineTest, ColumnsKeepTheirNamesKindsAndNulls) {
    AddRecord("\xD5\xC5\xC8\xFD");
    db::Dataset ds(database, "All");
    ds.SetSQL(database.SelectAllStatement());
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), db::schema::kInfoColumnCount);
    for (int c = 0; c < ds.FieldCount(); ++c)
        EXPECT_EQ(ds.Fields(c).FieldName(), db::schema::kInfoColumns[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(ds.Fields(db::schema::kNumberColumn).Kind(), db::FieldKind::Integer);
    EXPECT_EQ(ds.Fields(db::schema::kBalanceColumn).Kind(), db::FieldKind::Integer);
    EXPECT_EQ(ds.Fields(db::schema::kNameColumn).Kind(), db::FieldKind::Text);
    EXPECT_EQ(ds.FieldByName("qq").Index(), db::schema::kQQColumn);  // names match regardless of ASCII case
    EXPECT_EQ(ds.TextAt(0, db::schema::kNumberColumn), "1");
    EXPECT_TRUE(ds.IsNullAt(0, db::schema::kQQColumn));
    EXPECT_FALSE(ds.IsNullAt(0, db::schema::kRemarkColumn));  // an empty text is no null

    std::vector<std::string> names;
    database.GetFieldNames(db::schema::kInfo, names);
    EXPECT_EQ(names, std::vector<std::string>(db::schema::kInfoColumns.begin(), db::schema::kInfoColumns.end()));
    database.GetFieldNames("no_such_table", names);
    EXPECT_TRUE(names.empty());
}

// New records come last and the grid's order is the number's, also after
// a record in the middle changed and one was removed.
TEST_P(EngineTest, RecordsComeInTheOrderOfTheirNumbers) {
    for (const char* name : {"a", "b", "c", "d"}) AddRecord(name);
    database.Execute("update info set " + NameColumn() + "='B2' where " +
                         db::schema::QuoteIdentifier(db::schema::kNumber) + "=2");
    database.Execute(db::schema::DeleteRecordStatement(), {3LL});
    AddRecord("e");
    EXPECT_EQ(Column(database.SelectAllStatement()), (std::vector<std::string>{"1", "2", "4", "5"}));
    EXPECT_EQ(Column(database.SelectAllStatement(), {}, 1), (std::vector<std::string>{"a", "B2", "d", "e"}));
}

TEST_P(EngineTest, TransactionsCommitAndRollBack) {
    EXPECT_FALSE(database.InTransaction());
    database.StartWriteTransaction();
    EXPECT_TRUE(database.InTransaction());
    AddRecord("undone");
    database.RollBack();
    EXPECT_FALSE(database.InTransaction());
    database.StartTransaction();
    AddRecord("kept");
    database.Commit();
    EXPECT_EQ(Column("select " + NameColumn() + " from info"), std::vector<std::string>{"kept"});
    // A failing statement inside a transaction: rolling back leaves no trace.
    database.StartWriteTransaction();
    AddRecord("gone");
    EXPECT_NE(ErrorOf([&] { database.Execute("insert into no_such_table values(1)"); }), "<no error>");
    database.RollBack();
    EXPECT_EQ(Column("select " + NameColumn() + " from info"), std::vector<std::string>{"kept"});
}

// The search finds the same rows on both engines: A-Z alike in either case
// and no other letters, "_" one character (also a Chinese one), "%" any run,
// "\" only itself.
TEST_P(EngineTest, SearchMatchesAsTheProgramsLike) {
    const std::vector<std::string> names = {
        "\xD5\xC5\xC8\xFD",  // 张三
        "\xCD\xF5\xCE\xE5",  // 王五
        "abc", "ABC", "a_c", "a%c", "a\\c",
        "\xA6\xB8",          // Ω
        "\xA6\xD8",          // ω
        "\xA3\xC1",          // Ａ (full width)
    };
    for (const std::string& n : names) AddRecord(n);
    struct Case {
        std::string keyword;
        std::vector<std::string> numbers;
    };
    const std::vector<Case> cases = {
        {"\xD5\xC5", {"1"}},                            // 张
        {"\xC8\xFD", {"1"}},                            // 三 (no match across the bytes of 王五)
        {"b", {"3", "4"}},
        {"B", {"3", "4"}},
        {"a_c", {"3", "4", "5", "6", "7"}},
        {"_", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"a%", {"3", "4", "5", "6", "7"}},
        {"\\", {"7"}},
        {"\xA6\xD8", {"9"}},                            // ω finds no Ω
        {"\xA3\xE1", {}},                               // ａ finds no Ａ
        {"%", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    const std::string sql = database.SearchStatement(db::schema::kName);
    for (const Case& c : cases) {
        EXPECT_EQ(Column(sql, {db::schema::SearchPattern(c.keyword)}), c.numbers) << c.keyword;
    }
}

// The stale-row read inside a write transaction returns the stored record
// and keeps it until the transaction ends.
TEST_P(EngineTest, StaleRowReadGivesTheStoredRecord) {
    AddRecord("first", "r1");
    AddRecord("second", "r2");
    database.StartWriteTransaction();
    db::Dataset row(database, "RecordCheck");
    row.SetSQL(database.StaleRowStatement());
    row.SetParams({2LL});
    row.Open();
    ASSERT_EQ(row.RecordCount(), 1);
    const db::CustomerRecord stored = db::CustomerRecord::FromRow(row, 0);
    EXPECT_EQ(stored.Stored(db::schema::kNameColumn), std::optional<std::string>("second"));
    row.Close();
    database.Commit();
}

// A long statement is stopped by its watcher and changes nothing.
TEST_P(EngineTest, WatcherStopsALongStatement) {
    struct StopAtOnce : db::StatementWatcher {
        int calls = 0;
        bool KeepRunning() override { return ++calls < 2; }
    } watcher;
    AddRecord("kept");
    const std::string longSelect = GetParam() == Engine::Server
                                       ? "select pg_sleep(30)"
                                       : "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                                         "100000000) select count(*) from n";
    {
        db::Database::WatchScope scope(database, watcher);
        EXPECT_NE(ErrorOf([&] { Column(longSelect); }), "<no error>");
    }
    EXPECT_GE(watcher.calls, 2);
    // The connection goes on working.
    EXPECT_EQ(Column("select " + NameColumn() + " from info"), std::vector<std::string>{"kept"});
}

TEST_P(EngineTest, HoldLimitsKeepTheFirstRows) {
    for (int i = 0; i < 10; ++i) AddRecord("n" + std::to_string(i));
    db::Dataset ds(database, "Limited");
    ds.SetSQL(database.SelectAllStatement());
    ds.SetHoldLimits(3, UINT64_MAX);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.TextAt(2, db::schema::kNameColumn), "n2");
}

// A transaction holding a table: another connection still reads it but
// cannot write to it until the transaction ends, and a copy taken meanwhile
// holds exactly what the transaction then deletes.
TEST_P(EngineTest, ATransactionHoldingATableKeepsOtherWritersOutNotReaders) {
    AddRecord("a");
    const std::string address = scratch_ ? scratch_->Uri() : dir_.File("test.db");
    db::Database other;
    other.SetFileName(address);
    other.SetBusyTimeout(200);
    if (scratch_) other.Execute("set lock_timeout = '300ms'");
    const auto insertElsewhere = [&] {
        return ErrorOf([&] { other.Execute("insert into info(" + NameColumn() + ") values('b')"); });
    };
    const auto countElsewhere = [&] {
        db::Dataset ds(other, "Count");
        ds.SetSQL("select count(*) from info");
        ds.Open();
        return ds.TextAt(0, 0);
    };

    database.StartTransactionHoldingTable(db::schema::kInfo);
    EXPECT_EQ(countElsewhere(), "1");
    EXPECT_NE(insertElsewhere(), "<no error>");
    database.BackupTo(dir_.File("copy.db"));
    database.Execute(std::string(db::schema::kClearAll));
    database.Commit();

    EXPECT_EQ(insertElsewhere(), "<no error>");
    EXPECT_EQ(countElsewhere(), "1");
    db::Database copy;
    copy.SetFileName(dir_.File("copy.db"));
    db::Dataset ds(copy, "Copy");
    ds.SetSQL(copy.SelectAllStatement());
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.TextAt(0, db::schema::kNameColumn), "a");
}

// The copy is an SQLite file of the usual form, whichever engine it is made
// from: the program opens it on one desk and finds every record and the
// password as they were, numbers included.
TEST_P(EngineTest, BackupIsAnSqliteFileWithEveryRecord) {
    for (const char* name : {"a", "\xD5\xC5\xC8\xFD", "c"}) AddRecord(name, "remark 'q' ?");
    database.Execute(db::schema::DeleteRecordStatement(), {2LL});
    database.Execute("insert into passinfo(ID, Passwords) values(0, '0123456789abcdef0123456789abcdef')");
    const std::string target = dir_.File("copy.db");
    database.BackupTo(target);

    db::Database copy;
    copy.SetFileName(target);
    EXPECT_FALSE(copy.IsShared());
    const auto rows = [](db::Database& d) {
        db::Dataset ds(d, "All");
        ds.SetSQL(d.SelectAllStatement());
        ds.Open();
        std::vector<std::vector<std::string>> out;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < ds.FieldCount(); ++c) row.push_back(ds.IsNullAt(r, c) ? "<null>" : std::string(ds.RawAt(r, c)));
            out.push_back(row);
        }
        return out;
    };
    EXPECT_EQ(rows(copy), rows(database));
    db::Dataset pass(copy, "Pass");
    pass.SetSQL(db::schema::kSelectPassword);
    pass.Open();
    ASSERT_EQ(pass.RecordCount(), 1);
    EXPECT_EQ(pass.FieldByName(db::schema::kPasswords).Raw(), "0123456789abcdef0123456789abcdef");
    // The copy numbers new records after its last one, as the file always does.
    copy.Execute(db::schema::InsertRecordStatement(), db::CustomerRecord().InsertValues("2026-12-17"));
    EXPECT_EQ(rows(copy).back()[0], "4");
    // An existing target is never overwritten.
    EXPECT_NE(ErrorOf([&] { database.BackupTo(target); }), "<no error>");
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EngineTest, testserver::BothEngines(), testserver::EngineName);

// --- what only a server brings ---------------------------------------------

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = testserver::Host();
        CR_REQUIRE_TEST_SERVER(host_);
        scratch_ = std::make_unique<testserver::ScratchDatabase>(host_);
        database.SetFileName(scratch_->Uri());
    }
    std::string host_;
    std::unique_ptr<testserver::ScratchDatabase> scratch_;
    db::Database database;
};

TEST_F(ServerTest, AUriStaysAsItIsAndNamesASharedDatabase) {
    EXPECT_TRUE(database.IsShared());
    EXPECT_EQ(database.FileName(), scratch_->Uri());
    db::Database file;
    file.SetFileName("customers");
    EXPECT_FALSE(file.IsShared());
}

// A statement that writes with values is kept prepared on the connection.
// It must go on working after a rollback and after its table changed, and a
// session that lost it (a "deallocate all" typed in the SQL editor) fails
// that statement once, then prepares it anew.
TEST_F(ServerTest, AStatementKeptPreparedFollowsItsTableAndOutlivesItsLoss) {
    database.Execute("create table kept(a text, b integer)");
    const std::string insert = "insert into kept(a, b) values(?, ?)";
    const auto add = [&](const char* a, long long b) {
        database.Execute(insert, {std::string(a), db::Param(std::in_place_type<long long>, b)});
    };
    add("one", 1);
    const auto prepared = [&] {
        long long n = -1;
        database.ForEachRow("select count(*) from pg_prepared_statements", {},
                            [&n](const std::vector<std::string_view>& cells) { n = std::stoll(std::string(cells[0])); });
        return n;
    };
    EXPECT_EQ(prepared(), 1);
    database.Execute("begin");
    add("rolled back", 2);
    database.Execute("rollback");
    add("three", 3);
    database.Execute("alter table kept add column c text default 'new'");
    add("four", 4);
    database.Execute("alter table kept alter column b type bigint");
    add("five", 5);
    database.Execute("deallocate all");
    EXPECT_THROW(add("lost", 6), db::DatabaseError);
    add("seven", 7);
    EXPECT_EQ(prepared(), 1);
    std::vector<std::string> rows;
    database.ForEachRow("select a, b, c from kept order by b", {}, [&rows](const std::vector<std::string_view>& cells) {
        rows.push_back(std::string(cells[0]) + "|" + std::string(cells[1]) + "|" + std::string(cells[2]));
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"one|1|new", "three|3|new", "four|4|new", "five|5|new", "seven|7|new"}));
    // A new connection prepares its own.
    db::Database other;
    other.SetFileName(scratch_->Uri());
    other.Execute(insert, {std::string("other"), db::Param(std::in_place_type<long long>, 8)});
    database.Execute(insert, {std::string("eight"), db::Param(std::in_place_type<long long>, 9)});
    long long count = 0;
    database.ForEachRow("select count(*) from kept", {}, [&count](const std::vector<std::string_view>& cells) {
        count = std::stoll(std::string(cells[0]));
    });
    EXPECT_EQ(count, 7);
}

// Bytes the server's text cannot hold are refused with its message, never
// stored altered; a zero byte would cut the value short and is refused before
// anything is sent.
TEST_F(ServerTest, BytesNoTextCanHoldAreRefusedNotAltered) {
    database.Execute("create table t(s text)");
    for (const std::string& bad : {std::string("\x80"), std::string("a\xFF"), std::string("\xD5"),
                                   std::string("a\0b", 3)}) {
        EXPECT_NE(ErrorOf([&] { database.Execute("insert into t values(?)", {bad}); }), "<no error>");
    }
    db::Dataset ds(database, "T");
    ds.SetSQL("select count(*) from t");
    ds.Open();
    EXPECT_EQ(ds.TextAt(0, 0), "0");
}

// The server drops the connection in the middle of a transaction: the
// statement fails as a lost connection, nothing of the transaction is kept,
// and the next statement connects anew.
TEST_F(ServerTest, ALostConnectionLosesTheTransactionAndReconnects) {
    database.Execute("create table t(s text)");
    database.StartWriteTransaction();
    // Kept prepared on the connection that is about to go.
    const std::string insert = "insert into t values(?)";
    database.Execute(insert, {std::string("half")});
    {
        db::Database other;
        other.SetFileName(scratch_->Uri());
        other.Execute("select pg_terminate_backend(pid) from pg_stat_activity where datname = ? and pid <> "
                      "pg_backend_pid()",
                      {scratch_->Name()});
    }
    bool lost = false;
    try {
        database.Execute("insert into t values('more')");
    } catch (const db::ConnectionLost&) {
        lost = true;
    }
    EXPECT_TRUE(lost);
    // Until the lost transaction is rolled back, nothing runs on a new
    // connection outside of it.
    EXPECT_TRUE(database.InTransaction());
    EXPECT_THROW(database.Execute("insert into t values('unguarded')"), db::ConnectionLost);
    EXPECT_NO_THROW(database.RollBack());
    EXPECT_FALSE(database.InTransaction());
    db::Dataset ds(database, "T");
    ds.SetSQL("select count(*) from t");
    ds.Open();
    EXPECT_EQ(ds.TextAt(0, 0), "0");
    // The new connection prepares the statement anew.
    database.Execute(insert, {std::string("after")});
    ds.ExecSQL();
    EXPECT_EQ(ds.TextAt(0, 0), "1");
}

// The program's way to the server is a socket folder of the test's own:
// first it leads to the real server, then to a socket that takes the
// connection and never answers (a host lost somewhere on the network), then
// to the real server again. Making the connection again never waits for the
// silent server (waiting would take the whole connection timeout, 2 s here),
// gives up after that timeout, and connects once the server is back.
TEST_F(ServerTest, AReconnectionNeverWaitsForAServerThatDoesNotAnswer) {
    using Clock = std::chrono::steady_clock;
    char folderName[] = "/tmp/cr-rc-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    const std::string socketPath = folder + "/.s.PGSQL.5432";
    const std::string realSocket = host_ + "/.s.PGSQL.5432";
    ASSERT_EQ(::symlink(realSocket.c_str(), socketPath.c_str()), 0);

    db::Database desk;
    desk.SetFileName(testserver::UriOf(folder, scratch_->Name()) + "&connect_timeout=2");
    db::Dataset pid(desk, "Pid");
    pid.SetSQL("select pg_backend_pid()");
    pid.Open();
    const std::string backend = pid.TextAt(0, 0);
    pid.Close();
    const long long connections = desk.ConnectionCount();

    // The server goes silent, and the connection it had is cut.
    ASSERT_EQ(::unlink(socketPath.c_str()), 0);
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    database.Execute("select pg_terminate_backend(" + backend + ")");
    EXPECT_THROW(desk.Execute("select 1"), db::ConnectionLost);
    EXPECT_TRUE(desk.ConnectionBroken());

    Clock::duration longestCall{};
    bool gaveUp = false;
    for (const Clock::time_point start = Clock::now(); Clock::now() - start < std::chrono::seconds(8);) {
        const Clock::time_point before = Clock::now();
        try {
            desk.Reconnect();
        } catch (const db::ConnectionLost&) {
            gaveUp = true;
        }
        longestCall = std::max(longestCall, Clock::now() - before);
        if (gaveUp) break;
        EXPECT_TRUE(desk.ConnectionBroken());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gaveUp) << "a server that never answers was not given up after the connection timeout";
    EXPECT_LT(longestCall, std::chrono::seconds(1)) << "a call waited for the server";

    // The server is back: the next attempts connect.
    ::close(silent);
    ASSERT_EQ(::unlink(socketPath.c_str()), 0);
    ASSERT_EQ(::symlink(realSocket.c_str(), socketPath.c_str()), 0);
    for (const Clock::time_point start = Clock::now();
         desk.ConnectionBroken() && Clock::now() - start < std::chrono::seconds(10);) {
        try {
            desk.Reconnect();
        } catch (const db::ConnectionLost&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(desk.ConnectionBroken());
    EXPECT_GT(desk.ConnectionCount(), connections);
    EXPECT_NO_THROW(desk.Execute("select 1"));
    ::unlink(socketPath.c_str());
    ::rmdir(folder.c_str());
}

// The connection drops while a large result is coming in: the load fails as
// a lost connection and leaves the dataset closed, holding none of the rows
// that had arrived; the next load connects anew and reads every row.
TEST_F(ServerTest, AConnectionLostInTheMiddleOfALoadKeepsNoPartOfIt) {
    for (const std::string& sql : database.GetDialect().CreateTablesStatements()) database.Execute(sql);
    database.Execute("insert into info(" + db::schema::QuoteIdentifier(db::schema::kName) +
                     ", " + db::schema::QuoteIdentifier(db::schema::kRemark) +
                     ") select 'n' || i, repeat('x', 200) from generate_series(1, 200000) as i");
    // Cuts the connection from another one the first time the load waits.
    class Cutter : public db::StatementWatcher {
    public:
        explicit Cutter(const testserver::ScratchDatabase& scratch) : scratch_(scratch) {}
        bool KeepRunning() override {
            if (!cut_) {
                cut_ = true;
                db::Database other;
                other.SetFileName(scratch_.Uri());
                other.Execute("select pg_terminate_backend(pid) from pg_stat_activity where datname = ? and pid <> "
                              "pg_backend_pid()",
                              {scratch_.Name()});
            }
            return true;
        }
        bool cut_ = false;

    private:
        const testserver::ScratchDatabase& scratch_;
    } cutter(*scratch_);

    db::Dataset ds(database, "All");
    ds.SetSQL(database.SelectAllStatement());
    {
        db::Database::WatchScope watching(database, cutter);
        EXPECT_THROW(ds.Open(), db::ConnectionLost);
    }
    EXPECT_TRUE(cutter.cut_);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 200000);
    EXPECT_EQ(ds.TextAt(199999, db::schema::kNameColumn), "n200000");
}

// Another desk writes while a backup is being copied: the copy is one
// snapshot, holding neither the record added nor the password changed after
// it began, though the password is read after the records.
TEST_F(ServerTest, ABackupIsOneSnapshotWhileAnotherDeskWrites) {
    for (const std::string& sql : database.GetDialect().CreateTablesStatements()) database.Execute(sql);
    database.Execute("insert into passinfo(id, passwords) values(0, 'old')");
    database.Execute("insert into info(" + db::schema::QuoteIdentifier(db::schema::kName) + ", " +
                     db::schema::QuoteIdentifier(db::schema::kRemark) +
                     ") select 'n' || i, repeat('x', 200) from generate_series(1, 200000) as i");
    // The watcher is told at every wait for the server: the first waits are
    // the copy's "begin" and the start of its first read, which takes the
    // snapshot; the rows then keep it waiting hundreds of times.
    class OtherDesk : public db::StatementWatcher {
    public:
        explicit OtherDesk(std::string uri) : uri_(std::move(uri)) {}
        bool KeepRunning() override {
            if (!wrote && ++waits_ == 20) {
                wrote = true;
                db::Database other;
                other.SetFileName(uri_);
                other.Execute("insert into info(" + db::schema::QuoteIdentifier(db::schema::kName) + ") values('late')");
                other.Execute("update passinfo set passwords = 'new' where id = 0");
            }
            return true;
        }
        bool wrote = false;

    private:
        std::string uri_;
        int waits_ = 0;
    } otherDesk(scratch_->Uri());
    dbtest::TempDir dir;
    {
        db::Database::WatchScope watching(database, otherDesk);
        database.BackupTo(dir.File("copy.db"));
    }
    ASSERT_TRUE(otherDesk.wrote);
    db::Database copy;
    copy.SetFileName(dir.File("copy.db"));
    db::Dataset ds(copy, "Copy");
    ds.SetSQL("select count(*) from info");
    ds.Open();
    EXPECT_EQ(ds.TextAt(0, 0), "200000");
    db::Dataset pass(copy, "Pass");
    pass.SetSQL(db::schema::kSelectPassword);
    pass.Open();
    ASSERT_EQ(pass.RecordCount(), 1);
    EXPECT_EQ(pass.FieldByName(db::schema::kPasswords).Raw(), "old");
}

TEST_F(ServerTest, WrongAddressAndRefusedLoginFailAtOpen) {
    db::Database missing;
    missing.SetFileName(testserver::UriOf(host_, "no_such_database"));
    EXPECT_THROW(missing.Open(), db::ConnectionLost);
    db::Database garbled;
    garbled.SetFileName("postgresql://[bad");
    EXPECT_THROW(garbled.Open(), db::ConnectionLost);

}

// A login that needs a password (members of cr_password on the test server):
// none given is refused, a wrong one is refused, the right one is asked once.
TEST_F(ServerTest, APasswordIsAskedOnceAndAWrongOneRefused) {
    const std::string role = "clerk_" + scratch_->Name();
    database.Execute("create role " + role + " login password 'right' in role cr_password");
    const std::string uri = scratch_->Uri().substr(0, scratch_->Uri().find('?')) + "?user=" + role;
    struct Case {
        std::optional<std::string> typed;
        bool opens;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{"wrong", false}, Case{"right", true}}) {
        db::Database clerk;
        clerk.SetFileName(uri);
        int asked = 0;
        clerk.SetPasswordSource([&] {
            ++asked;
            return c.typed;
        });
        if (c.opens) {
            EXPECT_NO_THROW(clerk.Execute("select 1"));
            clerk.Close();
        } else {
            EXPECT_THROW(clerk.Open(), db::LoginRefused) << c.typed.value_or("<none>");
        }
        EXPECT_EQ(asked, 1);
    }
    database.Execute("drop role " + role);
}

TEST(PlaceholderTest, OnlyPlaceholdersOutsideQuotesAndCommentsAreNumbered) {
    struct Case {
        const char* sql;
        const char* expected;
    };
    const Case cases[] = {
        {"select ?, ?", "select $1, $2"},
        {"select '?', \"a?\", ?", "select '?', \"a?\", $1"},
        {"select 'it''s ?', ?", "select 'it''s ?', $1"},
        {"select E'\\' ?', ?", "select E'\\' ?', $1"},
        {"select ? -- why?\n, ?", "select $1 -- why?\n, $2"},
        {"select /* ? /* ? */ ? */ ?", "select /* ? /* ? */ ? */ $1"},
        {"select $q$ ? $q$, ?", "select $q$ ? $q$, $1"},
        {"select a$b, ?", "select a$b, $1"},
        {"select '\xD5\xC5?', ?", "select '\xD5\xC5?', $1"},
    };
    for (const Case& c : cases) EXPECT_EQ(db::postgres::NumberPlaceholders(c.sql), c.expected) << c.sql;
}

// The SQL editor runs one statement at a time: a second one after a ";" is
// found on the server as on the file, quotes and comments aside.
TEST_P(EngineTest, SeveralStatementsAreToldFromOne) {
    struct Case {
        std::string sql;
        bool several;
    };
    const std::vector<Case> cases = {
        {"select 1", false},
        {"select 1;", false},
        {"select 1; -- done\n ;", false},
        {"select ';' as x", false},
        {"select 1 /* ; select 2 */", false},
        {"select 1; select 2", true},
        {"select 1;select 2;", true},
        {"select 1; /* c */ select 2", true},
    };
    for (const Case& c : cases) EXPECT_EQ(database.HasSeveralStatements(c.sql), c.several) << c.sql;
}

}  // namespace
