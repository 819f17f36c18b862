#include "db/sqlite/SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/GbkLike.h"
#include "db/Schema.h"
#include "db/sqlite/Statement.h"

namespace db::sqlite {

namespace {

// Runs a statement of the connection's own, each row to `row`; false when it fails.
bool EachRow(sqlite3* connection, const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
    PreparedStatement statement;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK ||
        statement.handle == nullptr)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) row(statement.handle);
    return rc == SQLITE_DONE;
}

std::string ColumnText(sqlite3_stmt* row, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column))) : std::string();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Engine steps between two calls of the watcher: often enough for a window to
// answer at once, rarely enough to cost nothing measurable.
constexpr int kStepsBetweenWatches = 4000;

int CallWatcher(void* watcher) {
    // Non-zero stops the statement.
    return static_cast<StatementWatcher*>(watcher)->KeepRunning() ? 0 : 1;
}

// Rows of a full scan come in the order of the row's own number, and a write
// transaction holds the whole file.
class SqliteDialect final : public Dialect {
public:
    std::string SelectAllStatement() const override { return std::string(schema::kSelectAll); }
    std::string SearchStatement(std::string_view column) const override { return schema::SearchStatement(column); }
    std::string StaleRowStatement() const override { return schema::SelectRecordStatement(); }
    // 编号 is the row's own number: new records come above every other and
    // a full scan returns rows in its order.
    std::vector<std::string> CreateTablesStatements() const override {
        std::string info = "create table info(";
        for (std::size_t i = 0; i < schema::kInfoColumns.size(); ++i) {
            if (i) info += ", ";
            info += schema::QuoteIdentifier(schema::kInfoColumns[i]);
            info += i == schema::kNumberColumn ? " integer primary key"
                    : i == schema::kBalanceColumn ? " integer"
                                                  : " text";
        }
        info += ")";
        return {info, "create table passinfo(ID integer, Passwords text)"};
    }
    // A read inside a deferred transaction: while it holds the file's shared
    // lock no other connection commits, and a write after it fails (busy)
    // when another connection began writing first, rather than going on
    // from a view that is no longer current.
    std::string HoldTableStatement(std::string_view table) const override {
        return "select 1 from " + schema::QuoteIdentifier(table) + " limit 1";
    }
};

// Resets a statement and drops its values on every way out, so that a kept
// statement is ready for the next run and holds no caller's bytes.
struct ResetOnExit {
    sqlite3_stmt* statement;
    ~ResetOnExit() {
        if (!statement) return;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

}  // namespace

const Dialect& FileDialect() {
    static const SqliteDialect dialect;
    return dialect;
}

bool ThreadsAllowed() { return sqlite3_threadsafe() != 0; }

// Texts bind as text with their exact length (bytes unchanged), whole numbers
// as integers, Null as null. A value without a placeholder is refused by the engine and
// reported, rather than silently dropped.
void BindParams(sqlite3* connection, sqlite3_stmt* statement, const Params& params, sqlite3_destructor_type texts) {
    int index = 1;
    for (const Param& p : params) {
        int rc;
        if (const auto* text = std::get_if<std::string>(&p)) {
            rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), texts, SQLITE_UTF8);
        } else if (const auto* view = std::get_if<TextView>(&p)) {
            rc = sqlite3_bind_text64(statement, index, view->bytes.data(), view->bytes.size(), texts, SQLITE_UTF8);
        } else if (const auto* number = std::get_if<long long>(&p)) {
            rc = sqlite3_bind_int64(statement, index, *number);
        } else {
            rc = sqlite3_bind_null(statement, index);
        }
        if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(connection));
        ++index;
    }
}

bool PrepareNext(sqlite3* connection, const char*& pos, const char* end, sqlite3_stmt*& statement) {
    statement = nullptr;
    while (pos < end) {
        const std::size_t left = static_cast<std::size_t>(end - pos);
        if (left > static_cast<std::size_t>(INT_MAX))
            throw DatabaseError("The statement text is too long");
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(connection, pos, static_cast<int>(left), &statement, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
            throw DatabaseError(sqlite3_errmsg(connection));
        }
        // The engine stops at a zero byte; nothing after it can run.
        const bool advanced = tail != nullptr && tail > pos;
        pos = advanced ? tail : end;
        if (statement != nullptr) return true;
        if (!advanced) break;
    }
    return false;
}

SqliteConnection::SqliteConnection(const std::string& path, int busyTimeoutMs) : busyTimeoutMs_(busyTimeoutMs) {
    // A connection is only ever used from one thread (the window's, or the
    // early read's own, see BackgroundLoad), so the engine's per-call locking
    // of it would guard nothing.
    sqlite3_open_v2(path.c_str(), &connection_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    // Only when the engine could not even allocate a connection.
    if (!connection_) throw DatabaseError("out of memory");
    sqlite3_busy_timeout(connection_, busyTimeoutMs_);
    InstallGbkLike(connection_);
}

SqliteConnection::~SqliteConnection() {
    executed_.Forget();
    queried_.Forget();
    sqlite3_close_v2(connection_);
}

void SqliteConnection::Kept::Forget() {
    sqlite3_finalize(statement);
    statement = nullptr;
    sql.clear();
}

sqlite3_stmt* SqliteConnection::KeptFor(Kept& kept, std::string_view sql) const {
    // A kept statement still running (a row handed out reads again) is not
    // used twice at once.
    if (!kept.statement || sql != kept.sql || sqlite3_stmt_busy(kept.statement)) return nullptr;
    return kept.statement;
}

bool SqliteConnection::Keep(Kept& kept, sqlite3_stmt* statement, std::string_view sql) {
    if (kept.statement && sqlite3_stmt_busy(kept.statement)) return false;
    kept.Forget();
    kept.statement = statement;
    kept.sql.assign(sql);
    return true;
}

void SqliteConnection::Step(sqlite3_stmt* statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(connection_));
}

void SqliteConnection::Execute(std::string_view sql, const Params& params) {
    if (sqlite3_stmt* kept = KeptFor(executed_, sql)) {
        // The values stay the caller's: the bindings go before this returns.
        ResetOnExit reset{kept};
        BindParams(connection_, kept, params, SQLITE_STATIC);
        return Step(kept);
    }
    const char* pos = sql.data();
    const char* const end = sql.data() + sql.size();
    bool first = true;
    for (;;) {
        PreparedStatement statement;
        if (!PrepareNext(connection_, pos, end, statement.handle)) break;
        if (first && !params.empty() && std::all_of(pos, end, [](char c) { return c == ';' || IsBlank(c); })) {
            // One statement with values: kept prepared, so that running it
            // again (the rows of an import, a batch at a time) only binds.
            sqlite3_stmt* one = statement.handle;
            if (Keep(executed_, one, sql)) statement.handle = nullptr;
            ResetOnExit reset{statement.handle ? nullptr : one};
            BindParams(connection_, one, params, SQLITE_STATIC);
            return Step(one);
        }
        if (first) BindParams(connection_, statement.handle, params);
        first = false;
        Step(statement.handle);
        const int rc = sqlite3_finalize(statement.handle);
        statement.handle = nullptr;
        if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(connection_));
    }
}

void SqliteConnection::Query(std::string_view sql, const Params& params, RowSink& sink) {
    PreparedStatement owned;
    sqlite3_stmt* statement = params.empty() ? nullptr : KeptFor(queried_, sql);
    if (!statement) {
        // Only the first statement runs; the rest of the text is not looked at.
        const char* pos = sql.data();
        if (!PrepareNext(connection_, pos, sql.data() + sql.size(), owned.handle)) return;
        statement = owned.handle;
        // Read again with other values (a row by its key): kept prepared.
        if (!params.empty() && Keep(queried_, statement, sql)) owned.handle = nullptr;
    }
    ResetOnExit reset{owned.handle ? nullptr : statement};
    BindParams(connection_, statement, params, SQLITE_STATIC);

    // When another connection changed the schema since this connection last
    // read it, the first step prepares the statement again: only then are its
    // columns certain.
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(connection_));
    const int columns = sqlite3_column_count(statement);
    std::vector<ColumnInfo> info(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(statement, c);
        const char* declared = sqlite3_column_decltype(statement, c);
        info[static_cast<std::size_t>(c)] = {name ? name : "", KindFromDeclaredType(declared ? declared : "")};
    }
    sink.BeginResult(info);
    std::vector<CellView> cells(static_cast<std::size_t>(columns));
    for (; rc == SQLITE_ROW; rc = sqlite3_step(statement)) {
        for (int c = 0; c < columns; ++c) {
            // A cell costs two engine calls only: the text pointer is null exactly for a null value
            // (or when the engine ran out of memory converting it).
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
            if (bytes == nullptr && sqlite3_errcode(connection_) == SQLITE_NOMEM)
                throw DatabaseError(sqlite3_errmsg(connection_));
            cells[static_cast<std::size_t>(c)] = {bytes, size};
        }
        sink.AppendRow(cells.data(), cells.size());
    }
    if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(connection_));
}

long long SqliteConnection::InsertRow(std::string_view sql, const Params& params, std::string_view) {
    Execute(sql, params);
    // The key column is the row's own number.
    return sqlite3_last_insert_rowid(connection_);
}

bool SqliteConnection::HasSeveralStatements(std::string_view sql) {
    const char* pos = sql.data();
    const char* const end = sql.data() + sql.size();
    try {
        PreparedStatement statement;
        if (!PrepareNext(connection_, pos, end, statement.handle)) return false;
    } catch (const DatabaseError&) {
        return false;
    }
    // The engine ends a statement at its semicolon; what follows is another
    // one unless it is only blanks, comments and further semicolons.
    while (pos < end) {
        const char c = *pos;
        if (c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++pos;
        } else if (c == '-' && end - pos >= 2 && pos[1] == '-') {
            while (pos < end && *pos != '\n') ++pos;
        } else if (c == '/' && end - pos >= 2 && pos[1] == '*') {
            const std::string_view rest(pos + 2, static_cast<std::size_t>(end - pos - 2));
            const auto close = rest.find("*/");
            pos = close == std::string_view::npos ? end : pos + 2 + close + 2;
        } else {
            // A zero byte ends the text for the engine: nothing after it runs.
            return c != '\0';
        }
    }
    return false;
}

bool SqliteConnection::StatementRunning() const {
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection_, nullptr); s; s = sqlite3_next_stmt(connection_, s)) {
        if (sqlite3_stmt_busy(s)) return true;
    }
    return false;
}

void SqliteConnection::SetWatcher(StatementWatcher* watcher) {
    if (watcher)
        sqlite3_progress_handler(connection_, kStepsBetweenWatches, &CallWatcher, watcher);
    else
        sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
}

void SqliteConnection::SetBusyTimeout(int milliseconds) {
    busyTimeoutMs_ = milliseconds;
    sqlite3_busy_timeout(connection_, busyTimeoutMs_);
}

std::string SqliteConnection::LastError() const { return sqlite3_errmsg(connection_); }

bool SqliteConnection::InTransaction() const { return sqlite3_get_autocommit(connection_) == 0; }

void SqliteConnection::StartTransaction() { Execute("begin transaction", {}); }

void SqliteConnection::StartWriteTransaction() { Execute("begin immediate transaction", {}); }

void SqliteConnection::Commit() { Execute("commit transaction", {}); }

void SqliteConnection::RollBack() { Execute("rollback transaction", {}); }

std::vector<std::string> SqliteConnection::FieldNames(std::string_view table) {
    std::vector<std::string> list;
    // The name is quoted as an identifier, so a name holding a double
    // quote stays a name and cannot end the statement.
    if (!EachRow(connection_, "PRAGMA table_info(" + schema::QuoteIdentifier(table) + ");",
                 [&list](sqlite3_stmt* row) { list.push_back(ColumnText(row, 1)); }))
        list.clear();
    return list;
}

void SqliteConnection::CopyInto(const std::string& path) {
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = copy ? sqlite3_errmsg(copy) : "out of memory";
        sqlite3_close(copy);
        throw DatabaseError(message);
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", connection_, "main");
    int rc = SQLITE_ERROR;
    std::string message;
    if (backup) {
        // Another connection's lock is waited for as long as any statement would wait.
        int waited = 0;
        do {
            rc = sqlite3_backup_step(backup, -1);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (waited >= busyTimeoutMs_) break;
                sqlite3_sleep(20);
                waited += 20;
            }
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        message = sqlite3_errstr(rc);
    } else if (rc != SQLITE_DONE) {
        message = sqlite3_errmsg(copy);
    }
    if (sqlite3_close(copy) != SQLITE_OK && message.empty() && rc == SQLITE_DONE) message = "cannot close backup copy";
    if (rc != SQLITE_DONE || !message.empty()) throw DatabaseError(message.empty() ? "backup failed" : message);
}

// --- what changed --------------------------------------------------------------

void SqliteConnection::SetChangeListener(ChangeListener* listener) {
    if (!listener) {
        sqlite3_update_hook(connection_, nullptr, nullptr);
        return;
    }
    sqlite3_update_hook(
        connection_,
        [](void* to, int operation, const char* database, const char* table, sqlite3_int64 key) {
            const RowChangeKind kind = operation == SQLITE_INSERT   ? RowChangeKind::Inserted
                                       : operation == SQLITE_DELETE ? RowChangeKind::Deleted
                                                                    : RowChangeKind::Updated;
            static_cast<ChangeListener*>(to)->RowChanged(kind, database ? database : "", table ? table : "", key);
        },
        listener);
}

long long SqliteConnection::TotalChanges() const { return sqlite3_total_changes64(connection_); }

// A counter read without waiting for another connection's lock: where it
// cannot be read at once it is unknown (-1), and whoever asked takes the
// careful way (reads everything again); the command that follows waits for
// the lock and reports it.
long long SqliteConnection::PragmaNumber(const char* sql) {
    sqlite3_busy_timeout(connection_, 0);
    long long value = -1;
    {
        PreparedStatement statement;
        if (sqlite3_prepare_v2(connection_, sql, -1, &statement.handle, nullptr) == SQLITE_OK &&
            statement.handle != nullptr && sqlite3_step(statement.handle) == SQLITE_ROW)
            value = sqlite3_column_int64(statement.handle, 0);
    }
    sqlite3_busy_timeout(connection_, busyTimeoutMs_);
    return value;
}

long long SqliteConnection::DataVersion() { return PragmaNumber("PRAGMA main.data_version"); }

long long SqliteConnection::SchemaVersion() { return PragmaNumber("PRAGMA main.schema_version"); }

// A unique index or constraint lets an insert or update replace other rows
// ("or replace"); the engine names no row removed that way.
bool SqliteConnection::MayReplaceRows(std::string_view table) {
    bool unique = false;
    return !EachRow(connection_, "PRAGMA main.index_list(" + schema::QuoteIdentifier(table) + ")",
                    [&unique](sqlite3_stmt* row) { unique = unique || sqlite3_column_int(row, 2) != 0; }) ||
           unique;
}

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// How a column of the declared type keeps a bound text: the engine's column
// affinity, by the rules it applies to the type's name. False for REAL
// affinity, which reads a whole number back with a decimal point.
bool KeptByDeclaredType(const std::string& type, InsertedText& kept) {
    const std::string upper = Upper(type);
    const auto has = [&upper](std::string_view part) { return upper.find(part) != std::string::npos; };
    kept = InsertedText::AsBound;
    if (has("INT")) {
        // INTEGER affinity turns a text that reads as a number into that number.
        kept = InsertedText::WholeNumber;
        return true;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || upper.empty()) return true;
    if (has("REAL") || has("FLOA") || has("DOUB")) return false;
    // NUMERIC affinity, as INTEGER for a whole number.
    kept = InsertedText::WholeNumber;
    return true;
}

}  // namespace

std::vector<InsertedColumn> SqliteConnection::InsertedTextKept(std::string_view table) {
    // A trigger may write other rows or change the new one; a unique index
    // (also the key of a table without row numbers) may replace rows away.
    long long triggers = -1;
    if (!EachRow(connection_,
                 "select (select count(*) from main.sqlite_master where type='trigger') + "
                 "(select count(*) from temp.sqlite_master where type='trigger')",
                 [&triggers](sqlite3_stmt* row) { triggers = sqlite3_column_int64(row, 0); }) ||
        triggers != 0 || MayReplaceRows(table))
        return {};
    std::vector<InsertedColumn> columns;
    int keys = 0;
    bool known = true;
    const auto column = [&](sqlite3_stmt* row) {
        const std::string type = ColumnText(row, 2);
        const bool notNull = sqlite3_column_int(row, 3) != 0;  // may put its default in place of a null
        const bool key = sqlite3_column_int(row, 5) != 0;
        const bool hidden = sqlite3_column_int(row, 6) != 0;   // a generated column
        InsertedText kept = InsertedText::NewKey;
        if (key) {
            ++keys;
            // Only a column declared exactly "integer primary key" is the row's number.
            known = known && Upper(type) == "INTEGER";
        } else {
            known = KeptByDeclaredType(type, kept) && known;
        }
        known = known && !notNull && !hidden;
        columns.push_back({ColumnText(row, 1), kept});
    };
    if (!EachRow(connection_, "PRAGMA table_xinfo(" + schema::QuoteIdentifier(table) + ")", column) || !known ||
        keys != 1)
        return {};
    return columns;
}

}  // namespace db::sqlite
