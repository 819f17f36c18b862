#pragma once
// What the program asks of a database engine, whichever it is: Database and
// Dataset talk to an engine through this interface only. Internal to the
// data-access layer; the layers above see Database and Dataset.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/FieldKind.h"
#include "db/InsertedText.h"
#include "db/Params.h"
#include "db/RowChanges.h"

namespace db {

class StatementWatcher;

// A result column as the engine describes it.
struct ColumnInfo {
    std::string name;
    FieldKind kind = FieldKind::Text;
};

// One cell of a result row: `data` is null for an SQL null.
struct CellView {
    const char* data;
    std::size_t size;
};

// Receives one result, row by row and cell by cell, as the engine reads it:
// nothing is held twice.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Before the first row, also for a result without rows; not at all when
    // the text holds no statement.
    virtual void BeginResult(const std::vector<ColumnInfo>& columns) = 0;
    // The next cell of the current row, in column order; `data` is null for
    // an SQL null. The bytes are only valid during the call.
    virtual void AppendCell(const char* data, std::size_t size) = 0;
    virtual void EndRow() = 0;
    // A whole row at once, from an engine that has every cell of it at hand:
    // the same as each cell followed by EndRow, in one call.
    virtual void AppendRow(const CellView* cells, std::size_t count) {
        for (std::size_t c = 0; c < count; ++c) AppendCell(cells[c].data, cells[c].size);
        EndRow();
    }
};

// Told of every row a statement of the connection inserts, updates or
// deletes, by an engine that names them (see Connection::NamesChangedRows).
class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    virtual void RowChanged(RowChangeKind kind, std::string_view database, std::string_view table,
                            long long key) = 0;
};

// A message another connection sent on a channel this one listens to.
struct Notification {
    std::string channel;
    std::string payload;
    bool own = false;  // sent by this connection's own session
};

class Connection {
public:
    virtual ~Connection() = default;

    // --- statements ---

    // Runs every statement of the text, discarding rows; the values bind to
    // the first statement's "?" placeholders.
    virtual void Execute(std::string_view sql, const Params& params) = 0;
    // Runs the first statement of the text and hands its rows to the sink.
    virtual void Query(std::string_view sql, const Params& params, RowSink& sink) = 0;
    // Runs an insert of one row and gives the key the engine assigned to it
    // (the column `keyColumn`).
    virtual long long InsertRow(std::string_view sql, const Params& params, std::string_view keyColumn) = 0;
    // Whether the text holds anything to run after its first statement.
    // Nothing runs; false when the first statement cannot even be prepared.
    virtual bool HasSeveralStatements(std::string_view sql) = 0;
    // A statement is in the middle of its run (its watcher is being called).
    virtual bool StatementRunning() const = 0;
    // Called every so often while a statement runs; null for none.
    virtual void SetWatcher(StatementWatcher* watcher) = 0;
    // How long a statement waits for another connection's lock.
    virtual void SetBusyTimeout(int milliseconds) = 0;
    virtual std::string LastError() const = 0;

    // --- transactions ---

    virtual bool InTransaction() const = 0;
    virtual void StartTransaction() = 0;
    // A transaction in which what is read for a change cannot be changed by
    // another connection before it is written (see Database).
    virtual void StartWriteTransaction() = 0;
    virtual void Commit() = 0;
    virtual void RollBack() = 0;

    // The table's column names in table order; empty on any failure.
    virtual std::vector<std::string> FieldNames(std::string_view table) = 0;

    // Writes one consistent snapshot of the database into the empty SQLite
    // file at `path`, in the usual form of the program's file.
    virtual void CopyInto(const std::string& path) = 0;

    // --- what changed (see Database::ChangeWatch and Database::DataVersion) ---

    // Whether the engine names every row a statement of this connection
    // changes, to the listener.
    virtual bool NamesChangedRows() const { return false; }
    virtual void SetChangeListener(ChangeListener* /*listener*/) {}
    // Rows changed by this connection since it opened; -1 when not counted.
    virtual long long TotalChanges() const { return -1; }
    // Counters of other connections' commits and of schema changes, read
    // without waiting; -1 when unknown.
    virtual long long DataVersion() { return -1; }
    virtual long long SchemaVersion() { return -1; }
    // Whether a write to the table may remove rows without naming them (a
    // unique index lets "or replace" do that); true when it cannot be told.
    virtual bool MayReplaceRows(std::string_view /*table*/) { return true; }
    // The table's columns in their order, each with how it keeps inserted
    // text, when an insert naming every column but the key writes exactly
    // one row with what it binds: no trigger, no unique index, no column
    // that turns a null into something else. Empty when that cannot be told.
    virtual std::vector<InsertedColumn> InsertedTextKept(std::string_view /*table*/) { return {}; }

    // --- a shared server: announcements and a broken connection ---

    // Listens on the channel, on this connection and on every one made again.
    virtual void Listen(const std::string& /*channel*/) {}
    // The socket notifications arrive on; -1 for none.
    virtual int NotificationSocket() const { return -1; }
    // Every notification that came since the last call, read without waiting.
    virtual std::vector<Notification> TakeNotifications() { return {}; }
    // Called at once (from inside a statement or a reconnection) when
    // notifications wait to be taken or a new connection was made.
    virtual void SetNotificationsWaiting(std::function<void()> /*waiting*/) {}
    // Connections made so far: when it grew, notifications may have been missed.
    virtual long long Connections() const { return 0; }
    // The connection to the server broke.
    virtual bool Broken() const { return false; }
    // Goes on making the connection again without waiting for the server.
    virtual void Reconnect() {}
};

// The engine's statements for what the program asks in its own words.
class Dialect {
public:
    virtual ~Dialect() = default;
    // Every record, in the grid's order.
    virtual std::string SelectAllStatement() const = 0;
    // The records whose `column` holds the bound pattern, matched as the
    // program's LIKE does (see GbkLike.h), in the grid's order.
    virtual std::string SearchStatement(std::string_view column) const = 0;
    // The record whose number is bound, read inside a write transaction so
    // that no other connection can change it before the transaction ends.
    virtual std::string StaleRowStatement() const = 0;
    // The statements that make the two tables on an empty database: `info`
    // with its columns in table order, its number assigned by the engine
    // above every earlier one, and `passinfo`.
    virtual std::vector<std::string> CreateTablesStatements() const = 0;
    // Run first in a transaction, it holds `table` as it is until the
    // transaction ends (see Database::StartTransactionHoldingTable).
    virtual std::string HoldTableStatement(std::string_view table) const = 0;
};

}  // namespace db
