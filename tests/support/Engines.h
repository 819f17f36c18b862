#pragma once
// Tests that run on either engine: the SQLite file, and the same records moved
// onto a fresh database of the private PostgreSQL server (fixture
// "pgserver"). Link test_server and servertables.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Dataset.h"
#include "tests/support/TestServer.h"
#include "tools/ServerTables.h"

namespace testing_support {

using testserver::BothEngines;
using testserver::Engine;
using testserver::EngineName;

// The rows of a query (every record in the grid's order when `sql` is empty)
// on the database `name` (a file or a URI), read through a connection of its
// own: each row's cells joined by "|", null as "<null>".
inline std::vector<std::string> RowsOf(const std::string& name, const std::string& sql = {}) {
    return sql.empty() ? testserver::TableRows(name) : testserver::RowsOf(name, sql);
}

// The database a test works on: the file it was given, or, on the server,
// a new database holding the file's records and password (the same numbers).
// Without a server, Missing() is true and the test skips in its SetUp
// (CR_REQUIRE_TEST_SERVER).
class EngineDatabase {
public:
    EngineDatabase(Engine engine, const std::string& file) : engine_(engine), name_(file) {
        if (engine == Engine::File) return;
        host_ = testserver::Host();
        if (host_.empty()) return;
        scratch_ = std::make_unique<testserver::ScratchDatabase>(host_);
        db::Database server;
        server.SetFileName(scratch_->Uri());
        if (!tools::MoveToServer(file, server).unmovable.empty()) throw std::runtime_error("cannot move the records");
        name_ = scratch_->Uri();
    }

    bool Shared() const { return scratch_ != nullptr; }
    // The server was asked for, and there is none.
    bool Missing() const { return engine_ == Engine::Server && !scratch_; }
    const std::string& Host() const { return host_; }
    // What the program opens: the file's path or the server's URI.
    const std::string& Name() const { return name_; }
    const testserver::ScratchDatabase* Scratch() const { return scratch_.get(); }

    // Through a connection of its own: each row's cells joined by "|", null as "<null>".
    std::vector<std::string> Rows(const std::string& sql) const { return RowsOf(name_, sql); }
    // Every record in the grid's order.
    std::vector<std::string> Records() const { return RowsOf(name_); }
    // Runs the statement through a connection of its own, as another program would.
    void Exec(const std::string& sql) const {
        db::Database other;
        other.SetFileName(name_);
        other.Execute(sql);
    }

private:
    Engine engine_;
    std::string name_;
    std::string host_;
    std::unique_ptr<testserver::ScratchDatabase> scratch_;
};

}  // namespace testing_support
