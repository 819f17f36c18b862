#pragma once
// The shared database: a PostgreSQL server reached through libpq. Texts go
// over the wire as GB18030, which carries every code page 936 character with
// the same bytes; values are always bound, never spliced into the SQL.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "db/DatabaseError.h"

struct pg_conn;
struct pg_result;

namespace db::postgres {

using db::ConnectionLost;
using db::LoginRefused;

// The text with its "?" placeholders numbered as the server expects ($1,
// $2, ...); a "?" inside a quoted text or name or a comment stays as it is.
std::string NumberPlaceholders(std::string_view sql);

// Whether the text holds a statement after the first one: a ";" outside
// quotes and comments followed by anything but blanks, comments and ";".
bool HasSeveralStatements(std::string_view sql);

// Asked for the server password when the server wants one that neither
// ~/.pgpass nor PGPASSWORD gave; nothing to give up.
using PasswordSource = std::function<std::optional<std::string>()>;

class PgDialect final : public Dialect {
public:
    std::string SelectAllStatement() const override;
    std::string SearchStatement(std::string_view column) const override;
    std::string StaleRowStatement() const override;
    std::vector<std::string> CreateTablesStatements() const override;
    std::string HoldTableStatement(std::string_view table) const override;
};

class PgConnection final : public Connection {
public:
    // Connects at once; throws ConnectionLost, LoginRefused or DatabaseError.
    explicit PgConnection(std::string uri, PasswordSource password = {});
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    void Execute(std::string_view sql, const Params& params) override;
    void Query(std::string_view sql, const Params& params, RowSink& sink) override;
    bool InTransaction() const override;
    void StartTransaction() override;
    void StartWriteTransaction() override;
    void Commit() override;
    void RollBack() override;
    std::vector<std::string> FieldNames(std::string_view table) override;
    void SetWatcher(StatementWatcher* watcher) override { watcher_ = watcher; }
    std::string LastError() const override { return lastError_; }

    // The connection broke since the last statement: the next one reconnects.
    bool Broken() const;
    pg_conn* Handle() const { return conn_; }

private:
    void Connect();
    void EnsureConnected();
    // Sends one statement (with bound values when any) and hands every result
    // to `sink` (null: rows are dropped). The first failure is thrown once
    // the connection is ready for the next statement.
    void Run(std::string_view sql, const Params& params, RowSink* sink, bool firstOnly);
    void WaitForInput(bool& cancelled);
    void Fail(pg_result* result);

    std::string uri_;
    PasswordSource password_;
    std::string givenPassword_;  // asked once, kept for reconnecting, wiped on destruction
    pg_conn* conn_ = nullptr;
    StatementWatcher* watcher_ = nullptr;
    std::string lastError_;
    // A transaction was open when the connection was last seen working: if
    // the connection broke since, the transaction is gone with it, and no
    // statement may run on a new connection (outside of it, unguarded) before
    // the caller has rolled it back.
    bool transactionOpen_ = false;
};

}  // namespace db::postgres
