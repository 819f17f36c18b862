#pragma once
// Helpers shared by the data-access tests: a fresh folder and database file
// per test (or a fresh database on the private server), error capture and an
// observer that records what it is told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "tests/support/TestServer.h"

namespace db {
// Readable failure output for the layer's value types.
inline void PrintTo(const DateTime& v, std::ostream* os) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", v.year, v.month, v.day,
                  v.hour, v.minute, v.second, v.msec);
    *os << buf;
}
inline void PrintTo(const Value& v, std::ostream* os) {
    switch (v.GetType()) {
        case Value::Type::Null: *os << "Null"; break;
        case Value::Type::Integer: *os << "Integer " << v.AsInteger(); break;
        case Value::Type::Float: *os << "Float " << v.AsFloat(); break;
        case Value::Type::DateTime: *os << "DateTime "; PrintTo(v.AsDateTime(), os); break;
        case Value::Type::Text: *os << "Text \"" << v.AsString() << '"'; break;
    }
}
}  // namespace db

namespace dbtest {

// A new empty folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("db-test-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs f and gives the DatabaseError's whole message, or "<no error>".
template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const db::DatabaseError& e) {
        return e.Message();
    }
    return "<no error>";
}

class RecordingObserver : public db::DatasetObserver {
public:
    void DatasetOpened() override { events.push_back("opened"); }
    void DatasetClosed() override { events.push_back("closed"); }
    void CurrentRowChanged() override { events.push_back("row"); }
    std::vector<std::string> events;
};

// Each test gets its own folder with a database file "test.db" in it.
class DbTest : public ::testing::Test {
protected:
    DbTest() { database.SetFileName(dir.File("test.db")); }

    // Every row of column `column` through TextAt.
    static std::vector<std::string> ColumnTexts(const db::Dataset& ds, int column) {
        std::vector<std::string> out;
        for (int r = 0; r < ds.RecordCount(); ++r) out.push_back(ds.TextAt(r, column));
        return out;
    }

    // The rows of a one-column query, as texts.
    std::vector<std::string> Query(const std::string& sql) {
        db::Dataset ds(database, "Check");
        ds.SetSQL(sql);
        ds.Open();
        return ColumnTexts(ds, 0);
    }

    TempDir dir;
    db::Database database;
    // The database on the server when the test runs there (OnBothEngines).
    std::unique_ptr<testserver::ScratchDatabase> scratch;
};

using testserver::Engine;

// A DbTest fixture run on either engine (TEST_P, instantiated with
// testserver::BothEngines()): on the server its database is a fresh one
// there, before the fixture's own SetUp runs.
template <class Fixture>
class OnBothEngines : public Fixture, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Server) {
            const std::string host = testserver::Host();
            CR_REQUIRE_TEST_SERVER(host);
            this->scratch = std::make_unique<testserver::ScratchDatabase>(host);
            this->database.SetFileName(this->scratch->Uri());
        }
        Fixture::SetUp();
    }
};

}  // namespace dbtest
