#pragma once
// The embedded engine: one SQLite file (or the engine's in-memory database),
// used by one thread at a time. Texts are handed to the engine unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db::sqlite {

// The statements of an SQLite file; also those of a shared database's copy.
const Dialect& FileDialect();

// Whether the engine lets connections be used by other threads than the one
// that opened them (one thread per connection, never two at once).
bool ThreadsAllowed();

class SqliteConnection final : public Connection {
public:
    // Opens the file, making it when it is missing. A refusal to open it is
    // kept on the connection and reported by the first statement, with the
    // engine's own message.
    SqliteConnection(const std::string& path, int busyTimeoutMs);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void Execute(std::string_view sql, const Params& params) override;
    void Query(std::string_view sql, const Params& params, RowSink& sink) override;
    long long InsertRow(std::string_view sql, const Params& params, std::string_view keyColumn) override;
    bool HasSeveralStatements(std::string_view sql) override;
    bool StatementRunning() const override;
    void SetWatcher(StatementWatcher* watcher) override;
    void SetBusyTimeout(int milliseconds) override;
    std::string LastError() const override;

    bool InTransaction() const override;
    void StartTransaction() override;
    // "begin immediate": the write lock is taken at once.
    void StartWriteTransaction() override;
    void Commit() override;
    void RollBack() override;

    std::vector<std::string> FieldNames(std::string_view table) override;
    // Through the engine's online backup.
    void CopyInto(const std::string& path) override;

    bool NamesChangedRows() const override { return true; }
    void SetChangeListener(ChangeListener* listener) override;
    long long TotalChanges() const override;
    long long DataVersion() override;
    long long SchemaVersion() override;
    bool MayReplaceRows(std::string_view table) override;
    std::vector<InsertedColumn> InsertedTextKept(std::string_view table) override;

    sqlite3* Handle() const { return connection_; }

private:
    // A statement with values kept prepared with its text, so that running
    // the same text again (the rows of an import, a row read again by key)
    // only binds.
    struct Kept {
        sqlite3_stmt* statement = nullptr;
        std::string sql;
        void Forget();
    };
    // The kept statement for `sql`, or null when it is not kept (or is
    // running: a row handed out runs the same text again).
    sqlite3_stmt* KeptFor(Kept& kept, std::string_view sql) const;
    // Keeps the statement in place of the kept one; false, taking nothing,
    // while the kept one runs.
    bool Keep(Kept& kept, sqlite3_stmt* statement, std::string_view sql);
    void Step(sqlite3_stmt* statement);
    long long PragmaNumber(const char* sql);

    sqlite3* connection_ = nullptr;
    int busyTimeoutMs_;
    Kept executed_;
    Kept queried_;
};

}  // namespace db::sqlite
