#pragma once
// What the program asks of a database engine, whichever it is: Database
// talks to an engine through this interface only. Internal to the data-access
// layer; the layers above see Database and Dataset.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/FieldKind.h"
#include "db/Params.h"

namespace db {

class StatementWatcher;

// A result column as the engine describes it.
struct ColumnInfo {
    std::string name;
    FieldKind kind = FieldKind::Text;
};

// Receives one result, row by row and cell by cell, as the engine reads it:
// nothing is held twice.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Before the first row, also for a result without rows.
    virtual void BeginResult(const std::vector<ColumnInfo>& columns) = 0;
    // The next cell of the current row, in column order; `data` is null for
    // an SQL null. The bytes are only valid during the call.
    virtual void AppendCell(const char* data, std::size_t size) = 0;
    virtual void EndRow() = 0;
};

class Connection {
public:
    virtual ~Connection() = default;

    // Runs every statement of the text, discarding rows; the values bind to
    // the first statement's "?" placeholders.
    virtual void Execute(std::string_view sql, const Params& params) = 0;
    // Runs the first statement of the text and hands its rows to the sink.
    virtual void Query(std::string_view sql, const Params& params, RowSink& sink) = 0;

    virtual bool InTransaction() const = 0;
    virtual void StartTransaction() = 0;
    // A transaction in which what is read for a change cannot be changed by
    // another connection before it is written (see Database).
    virtual void StartWriteTransaction() = 0;
    virtual void Commit() = 0;
    virtual void RollBack() = 0;

    // The table's column names in table order; empty on any failure.
    virtual std::vector<std::string> FieldNames(std::string_view table) = 0;

    // Called every so often while a statement runs; null for none.
    virtual void SetWatcher(StatementWatcher* watcher) = 0;

    virtual std::string LastError() const = 0;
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
