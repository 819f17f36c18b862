#pragma once
// The start-up sequence without a window: the test for db.db, the open, the
// stored digest, the password comparison and the first load. What needs the
// window (message boxes, the password prompt, the grid) is asked of a
// StartupUi, so the whole sequence also runs, fast, on its own.
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/InstanceLock.h"

namespace db {
class BackgroundLoad;
class Database;
class Dataset;
}  // namespace db

namespace app {

// What start-up needs of the window.
class StartupUi {
public:
    virtual ~StartupUi() = default;
    // A plain message; start-up goes on only when it has been dismissed.
    virtual void showMessage(const QString& text) = 0;
    // The default error box for a failure of the open or of the password read.
    virtual void showError(const std::exception& error) = 0;
    // The password prompt; its answer as code page 936 bytes ("" for Cancel).
    virtual std::string askPassword() = 0;
    // The shared database's server asks for its own login password (masked;
    // nothing for Cancel). Its answer goes to the server only.
    virtual std::optional<std::string> askServerPassword() { return std::nullopt; }
    // The first load: the column chooser's list, then, once all records are
    // open on the grid's dataset, Refresh, the count and the wheel hook. A
    // failure thrown from either ends the load silently.
    virtual void fillColumnList(const std::vector<std::string>& columns) = 0;
    virtual void recordsOpened() = 0;
    // This program holds the database from now on: it answers a second start.
    virtual void databaseHeld() {}
    // Another program holds the database: asks it to bring its window to the
    // front. True when it did; start-up then ends without a message.
    virtual bool handOverToRunning() { return false; }
};

class Startup {
public:
    enum class Outcome { Running, RunningWithoutData, Ended };

    // `database` is ASQLite3DB1, `passQuery` PassQuery and `query` the grid's
    // dataset ASQLite3Query1.
    Startup(db::Database& database, db::Dataset& passQuery, db::Dataset& query);
    // The program's own files stop being guarded with it.
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // The database: db.db in the working directory unless set, or a shared
    // database's connection URI.
    void setDatabaseName(std::string name) { databaseName_ = std::move(name); }
    Outcome run(StartupUi& ui);

    // The digest read from passinfo; empty until Run has read it.
    const std::string& storedDigest() const { return storedDigest_; }

    static QString noDatabaseText();
    static QString damagedDigestText();
    static QString wrongPasswordText();
    static QString alreadyOpenText();
    static QString serverUnreachableText();
    static QString loginRefusedText();
    static QString noTablesText();

private:
    void openAndReadDigest();
    // `early`, when there is one, is the load started before the password
    // prompt, with the database's DataVersion `since` taken just before.
    void loadRecords(StartupUi& ui, db::BackgroundLoad* early, long long since);

    db::Database& database_;
    db::Dataset& passQuery_;
    db::Dataset& query_;
    std::string storedDigest_;
    std::string databaseName_;
    bool shared() const;
    Outcome openShared(StartupUi& ui);
    // Held from the open on for the program's whole life.
    InstanceLock lock_;
};

}  // namespace app
