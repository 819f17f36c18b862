// The program killed while it adds records. A child process adds one record
// after another through the data-access layer exactly as the add command does
// (begin, insert with bound values, commit) and reports each committed number
// through a pipe; it is killed (SIGKILL) in the middle. Afterwards the file
// is sound, every add that committed is there, and no record is half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Schema.h"

namespace {

namespace fs = std::filesystem;

// The 13 values of the add, in the order it binds them, for record `n`. The
// remark is long enough that one record spans several pages of the file.
db::Params RecordValues(int n) {
    const std::string tag = std::to_string(n);
    db::Params values;
    for (int i = 0; i < 13; ++i) values.emplace_back(tag + ":" + std::to_string(i));
    values[8] = std::string(12000, static_cast<char>('a' + n % 26)) + tag;  // remark
    return values;
}

std::string Joined(const db::Params& values) {
    std::string row;
    for (const auto& v : values) row += std::get<std::string>(v) + "|";
    return row;
}

// Runs in the child: adds records until it is killed.
[[noreturn]] void AddForever(const std::string& path, int pipeOut, int first) {
    try {
        db::Database database;
        database.SetFileName(path);
        database.Open();
        for (int n = first;; ++n) {
            database.StartTransaction();
            database.Execute(db::schema::InsertRecordStatement(), RecordValues(n));
            database.Commit();
            if (::write(pipeOut, &n, sizeof n) != sizeof n) ::_exit(3);
        }
    } catch (...) {
        ::_exit(2);
    }
}

std::vector<std::vector<std::string>> Rows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::vector<std::vector<std::string>> rows;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                row.emplace_back(text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)))
                                      : "<null>");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

TEST(Killed, CommittedAddsSurviveAndNoneIsHalfWritten) {
    const fs::path folder = fs::temp_directory_path() / ("kill-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "db.db").string();
    {
        db::Database database;
        database.SetFileName(path);
        std::string create = "create table info(" + std::string(db::schema::kNumber) + " integer primary key";
        for (std::size_t i = 1; i < db::schema::kInfoColumns.size(); ++i)
            create += ", " + std::string(db::schema::kInfoColumns[i]) + " text";
        database.Execute(create + "); create table passinfo(ID integer, passwords text)");
    }

    std::set<int> committed;
    int next = 1;
    // Killed at different moments: after a few adds, after more.
    for (int stopAfter : {5, 23, 41}) {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            AddForever(path, channel[1], next);
        }
        ::close(channel[1]);
        int n = 0;
        int seen = 0;
        while (seen < stopAfter && ::read(channel[0], &n, sizeof n) == sizeof n) {
            committed.insert(n);
            ++seen;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;
        // What it reported before it died.
        while (::read(channel[0], &n, sizeof n) == sizeof n) committed.insert(n);
        ::close(channel[0]);
        ASSERT_EQ(seen, stopAfter);

        // The next open finishes what the kill interrupted (a hot journal is
        // rolled back) and finds the file sound.
        EXPECT_EQ(Rows(path, "pragma integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
        // The columns in the order the add binds them.
        std::string columns;
        for (std::size_t i : {1, 2, 3, 4, 12, 7, 8, 11, 13, 6, 5, 9, 10})
            columns += (columns.empty() ? "" : ",") + std::string(db::schema::kInfoColumns[i]);
        const auto rows = Rows(path, "select " + columns + " from info");
        std::set<int> stored;
        for (const auto& row : rows) {
            // A record is there whole, with every value of its add, or not at all.
            const int number = std::atoi(row[0].c_str());
            std::string joined;
            for (const auto& v : row) joined += v + "|";
            EXPECT_EQ(joined, Joined(RecordValues(number))) << "record " << number;
            stored.insert(number);
        }
        for (int c : committed) EXPECT_TRUE(stored.count(c)) << "committed add " << c << " is lost";
        // At most the add that committed just before the kill went unreported.
        EXPECT_LE(stored.size(), committed.size() + 1);
        ASSERT_FALSE(stored.empty());
        next = *stored.rbegin() + 1;
        committed = stored;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Killed while it copies the database: the half-made copy and its journal
// stay behind under their temporary names. The next copy removes them, leaves
// every other file as it was, and is itself complete.
TEST(Killed, TheNextBackupRemovesWhatAKilledBackupLeft) {
    const fs::path folder = fs::temp_directory_path() / ("kill-backup-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "db.db").string();
    {
        db::Database database;
        database.SetFileName(path);
        // About 8 MB, so that a copy takes a while.
        database.Execute("create table t(v); with recursive n(x) as (select 1 union all select x + 1 from n "
                         "limit 2000) insert into t select randomblob(4000) from n");
    }
    const std::string target = (folder / "2009-12-07_BAK_.db").string();
    const auto isTemporary = [](const fs::path& p) { return p.filename().string().rfind(".cr-tmp-", 0) == 0; };

    // The moment of the kill is the child's own: it may fall between two
    // copies, so it is tried again until it falls inside one.
    pid_t killed = 0;
    for (int attempt = 0; attempt < 20 && killed == 0; ++attempt) {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            try {
                db::Database database;
                database.SetFileName(path);
                database.Open();
                const char ready = 'r';
                if (::write(channel[1], &ready, 1) != 1) ::_exit(3);
                for (;;) database.BackupTo(target, db::Database::BackupMode::Replace);
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(channel[1]);
        char ready = 0;
        ASSERT_EQ(::read(channel[0], &ready, 1), 1);
        ::close(channel[0]);
        ::usleep(static_cast<useconds_t>(20000 + attempt * 7000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (isTemporary(entry.path())) killed = child;
        }
    }
    ASSERT_NE(killed, 0) << "no kill fell inside a copy";

    // Files of other kinds beside it stay as they are.
    const std::string others[] = {"notes.txt", "2009-12-06_BAK_.db", ".cr-tmp-" + std::to_string(::getppid()) + "-abcdef"};
    for (const auto& name : others) {
        std::ofstream out(folder / name);
        out << name;
    }

    db::Database database;
    database.SetFileName(path);
    database.BackupTo(target, db::Database::BackupMode::Replace);

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"db.db", "2009-12-07_BAK_.db"};
    expected.insert(std::begin(others), std::end(others));
    EXPECT_EQ(names, expected);
    for (const auto& name : others) {
        std::ifstream in(folder / name);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, name);
    }
    EXPECT_EQ(Rows(target, "pragma integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
    EXPECT_EQ(Rows(target, "select count(*) from t"), (std::vector<std::vector<std::string>>{{"2000"}}));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
