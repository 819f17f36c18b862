#pragma once
// The shared database: a PostgreSQL server reached through libpq. Texts go
// over the wire as GB18030, which carries every code page 936 character with
// the same bytes; values are always bound, never spliced into the SQL.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // "returning" the key column.
    long long InsertRow(std::string_view sql, const Params& params, std::string_view keyColumn) override;
    bool HasSeveralStatements(std::string_view sql) override { return postgres::HasSeveralStatements(sql); }
    // A statement is in the middle of its run (its watcher is being called).
    bool StatementRunning() const override { return running_; }
    std::vector<std::string> FieldNames(std::string_view table) override;
    void SetWatcher(StatementWatcher* watcher) override { watcher_ = watcher; }
    // The server's own lock waits are not limited here.
    void SetBusyTimeout(int) override {}
    std::string LastError() const override { return lastError_; }
    // One snapshot of both tables, written as an SQLite file.
    void CopyInto(const std::string& path) override;

    // The connection broke since the last statement, or is being made again:
    // the next statement reconnects (waiting as a statement waits).
    bool Broken() const override;
    pg_conn* Handle() const { return conn_; }

    // --- notifications (LISTEN / NOTIFY) ---
    // Listens on the channel, on this connection and on every one made again.
    void Listen(const std::string& channel) override;
    // The socket notifications arrive on; -1 while there is no working connection.
    int NotificationSocket() const override;
    // Reads what the socket holds (never waits) and hands over every
    // notification that came since the last call, also those that came
    // during statements. Marks the connection broken when it is.
    std::vector<Notification> TakeNotifications() override;
    // Called (at once, from inside a statement's run or a reconnection) when
    // notifications wait to be taken or a new connection was made.
    void SetNotificationsWaiting(std::function<void()> waiting) override { waiting_ = std::move(waiting); }
    // Connections made so far: when it grows, notifications may have been
    // missed in between.
    long long Connections() const override { return connections_; }
    // Makes the connection again when it is broken, never waiting for the
    // server: each call goes on as far as the server's answers allow and
    // returns. Done, the connection is counted and listens again; still on
    // the way, Broken() stays true; refused, or not done within the
    // connection timeout, it throws ConnectionLost and the next call starts
    // over.
    void Reconnect() override;

private:
    void Connect();
    void EnsureConnected();
    // Sends one statement (with bound values when any) and hands every result
    // to `sink` (null: rows are dropped). The first failure is thrown once
    // the connection is ready for the next statement.
    void Run(std::string_view sql, const Params& params, RowSink* sink, bool firstOnly);
    void RunStatement(std::string_view sql, const Params& params, RowSink* sink, bool firstOnly);
    void WaitForInput(bool& cancelled);
    // The name of the statement `text` prepared on this connection with
    // `values` placeholders, preparing it first; empty when it is not kept.
    std::string PreparedName(const std::string& text, int values);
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
    bool running_ = false;
    // A reconnection on its way (Reconnect): how far, and until when it may take.
    bool reconnecting_ = false;
    int reconnectStep_ = 0;  // the last PostgresPollingStatusType
    std::chrono::steady_clock::time_point reconnectEnd_;
    int ConnectTimeoutSeconds() const;
    // After every (re)connection: listens again, counts it.
    void Connected();
    void KeepNotifications();
    // Statements that write with values, kept prepared by their text (after
    // the placeholders are numbered) for this connection's life: an import
    // sends the same insert thousands of times, and the server then plans it
    // once. A new connection starts without any.
    std::unordered_map<std::string, std::string> prepared_;
    long long preparedNames_ = 0;
    std::vector<std::string> channels_;

    std::vector<Notification> notifications_;
    std::function<void()> waiting_;
    long long connections_ = 0;
};

}  // namespace db::postgres
