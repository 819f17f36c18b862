#pragma once
// The private PostgreSQL server the test suite starts (CTest fixture
// "pgserver", scripts/pg-test-server.sh) and a fresh database on it per test.
// Needs the data-access layer only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Dataset.h"

namespace testserver {

// A missing server fails the test on CI (CI=true) and under ./test.sh
// (CR_REQUIRE_PG=1); a developer's ctest without one skips, saying so.
inline bool Required() {
    const char* ci = std::getenv("CI");
    const char* require = std::getenv("CR_REQUIRE_PG");
    return (ci && std::string(ci) == "true") || (require && std::string(require) == "1");
}

// The engine a test of either engine runs on: the SQLite file, or a database
// of the private server. TEST_P suites instantiate with BothEngines() and
// name their cases with EngineName (".../File", ".../Server").
enum class Engine { File, Server };

inline void PrintTo(Engine engine, std::ostream* os) { *os << (engine == Engine::File ? "File" : "Server"); }
inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::File ? "File" : "Server";
}
inline auto BothEngines() { return ::testing::Values(Engine::File, Engine::Server); }

// The folder of the server's socket, or "" when no server runs.
inline std::string Host() {
    const char* host = std::getenv("CR_TEST_PGHOST");
#ifdef CR_TEST_PGHOST_DEFAULT
    if (!host || !*host) host = CR_TEST_PGHOST_DEFAULT;
#endif
    if (!host || !*host) return {};
    struct stat st;
    const std::string socket = std::string(host) + "/.s.PGSQL.5432";
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return host;
}

// The connection URI of database `name` on the test server.
inline std::string UriOf(const std::string& host, const std::string& name) {
    std::string encoded;
    for (char c : host) {
        if (c == '/')
            encoded += "%2F";
        else
            encoded += c;
    }
    return "postgresql://" + encoded + "/" + name + "?user=postgres";
}

// The rows of `sql` on either engine (a file's path or a server's URI),
// through a connection of its own: each row's cells joined by "|", a null as
// "<null>".
inline std::vector<std::string> RowsOf(const std::string& address, const std::string& sql) {
    db::Database other;
    other.SetFileName(address);
    db::Dataset ds(other, "Check");
    ds.SetSQL(sql);
    ds.Open();
    std::vector<std::string> rows;
    for (int r = 0; r < ds.RecordCount(); ++r) {
        std::string row;
        for (int c = 0; c < ds.FieldCount(); ++c) {
            if (c) row += '|';
            row += ds.IsNullAt(r, c) ? std::string("<null>") : std::string(ds.RawAt(r, c));
        }
        rows.push_back(row);
    }
    return rows;
}

// `info` of a file or a shared database through a connection of its own, in
// the grid's order, each row's cells joined by "|" (a null as "<null>").
inline std::vector<std::string> TableRows(const std::string& address) {
    db::Database other;
    other.SetFileName(address);
    return RowsOf(address, other.SelectAllStatement());
}

// In a test body or SetUp: ends the test when there is no server.
#define CR_REQUIRE_TEST_SERVER(host)                                                                    \
    do {                                                                                                \
        if ((host).empty()) {                                                                           \
            if (::testserver::Required())                                                               \
                FAIL() << "no private PostgreSQL server (CR_TEST_PGHOST); it is required here";         \
            GTEST_SKIP() << "no private PostgreSQL server: run through ctest with postgresql-15 installed"; \
        }                                                                                               \
    } while (0)

// A new, empty database on the test server, dropped again at the end.
class ScratchDatabase {
public:
    explicit ScratchDatabase(std::string host) : host_(std::move(host)) {
        static std::atomic<int> counter{0};
        name_ = "cr_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        db::Database admin;
        admin.SetFileName(UriOf(host_, "postgres"));
        admin.Execute("drop database if exists " + name_);
        admin.Execute("create database " + name_ + " template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C'");
    }
    ~ScratchDatabase() {
        try {
            db::Database admin;
            admin.SetFileName(UriOf(host_, "postgres"));
            admin.Execute("drop database if exists " + name_ + " with (force)");
        } catch (...) {
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    std::string Uri() const { return UriOf(host_, name_); }
    const std::string& Name() const { return name_; }

private:
    std::string host_;
    std::string name_;
};

}  // namespace testserver
