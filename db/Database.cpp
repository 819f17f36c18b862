#include "db/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>

#include "db/DatabaseError.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Engine.h"
#include "db/GbkLike.h"
#include "db/Schema.h"
#include "db/SharedDatabase.h"
#include "db/postgres/PgConnection.h"

namespace db {

namespace {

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

}  // namespace

namespace detail {

// Texts bind as text with their exact length (bytes unchanged), whole numbers
// as integers, Null as null. A value without a placeholder is refused by the engine and
// reported, rather than silently dropped.
void BindParams(sqlite3* connection, sqlite3_stmt* statement, const Params& params, sqlite3_destructor_type texts) {
    int index = 1;
    for (const Param& p : params) {
        int rc;
        if (const auto* text = std::get_if<std::string>(&p)) {
            rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), texts, SQLITE_UTF8);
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

}  // namespace detail

Database::Database() : formats_(&IsoFormats()) {}

Database::~Database() {
    Close();
    // A dataset that outlives its database must not reach back into it.
    for (Dataset* d : datasets_) d->database_ = nullptr;
    datasets_.clear();
}

void Database::SetFileName(std::string_view name) {
    while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    fileName_ = std::string(name);
    if (fileName_.empty() || IsShared()) return;  // stays missing rather than becoming a bare extension
    const auto slash = fileName_.rfind('/');
    const auto dot = fileName_.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) fileName_ += defaultExt_;
}

bool Database::IsShared() const { return IsSharedDatabaseName(fileName_); }

bool Database::Connected() const { return connection_ != nullptr || server_ != nullptr; }

void Database::SetBusyTimeout(int milliseconds) {
    busyTimeoutMs_ = milliseconds;
    if (connection_) sqlite3_busy_timeout(connection_, busyTimeoutMs_);
}

void Database::SetFormats(const DateTimeFormats* formats) {
    formats_ = formats ? formats : &IsoFormats();
}

std::string Database::ResolvedPath() const {
    // The engine's name for a database that lives in memory only names no file.
    if (fileName_.find('/') != std::string::npos || fileName_ == kInMemory || IsShared()) return fileName_;
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return fileName_;
    std::string dir = cwd.string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + fileName_;
}

void Database::Open() {
    if (Connected()) return;
    if (fileName_.empty()) throw DatabaseError("Missing database property");
    if (IsShared()) {
        auto server = std::make_unique<postgres::PgConnection>(fileName_, passwordSource_);
        server->SetNotificationsWaiting(announcementsWaiting_);
        server_ = std::move(server);
        server_->SetWatcher(watcher_);
        return;
    }
    const std::string path = ResolvedPath();
    if (mustExist_) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            throw DatabaseError("Database " + path + " does not exist");
    }
    sqlite3* connection = nullptr;
    // A connection is only ever used from one thread (the window's, or the
    // early read's own, see BackgroundLoad), so the engine's per-call locking
    // of it would guard nothing.
    sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    // A refusal to open the file is kept on the connection and reported by
    // the first statement, with the engine's own message.
    connection_ = connection;
    if (connection_) {
        sqlite3_busy_timeout(connection_, busyTimeoutMs_);
        InstallGbkLike(connection_);
        InstallWatcher();
        InstallChangeHook();
    }
}

void Database::InstallWatcher() {
    if (server_) server_->SetWatcher(watcher_);
    if (!connection_) return;
    if (watcher_)
        sqlite3_progress_handler(connection_, kStepsBetweenWatches, &CallWatcher, watcher_);
    else
        sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
}

Database::WatchScope::WatchScope(Database& database, StatementWatcher& watcher)
    : database_(database), previous_(database.watcher_) {
    database_.watcher_ = &watcher;
    database_.InstallWatcher();
}

Database::WatchScope::~WatchScope() {
    database_.watcher_ = previous_;
    database_.InstallWatcher();
}

void Database::Close() {
    if (!Connected()) return;
    const std::vector<Dataset*> datasets = datasets_;
    for (Dataset* d : datasets) {
        if (std::find(datasets_.begin(), datasets_.end(), d) != datasets_.end()) d->Close();
    }
    server_.reset();
    ForgetRepeated();
    if (connection_) sqlite3_close_v2(connection_);
    connection_ = nullptr;
}

std::size_t Database::FileSize() const {
    if (IsShared()) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(ResolvedPath(), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

void Database::EnsureOpen() {
    if (!Connected()) Open();
    if (server_) return;
    // Only when the engine could not even allocate a connection.
    if (!connection_) throw DatabaseError("out of memory");
}

void Database::Execute(std::string_view sql, const Params& params) {
    EnsureOpen();
    if (server_) {
        server_->Execute(sql, params);
        return;
    }
    if (repeated_ && sql == repeatedSql_) return RunRepeated(params);
    const char* pos = sql.data();
    const char* const end = sql.data() + sql.size();
    bool first = true;
    for (;;) {
        detail::PreparedStatement statement;
        if (!detail::PrepareNext(connection_, pos, end, statement.handle)) break;
        if (first && !params.empty() && std::all_of(pos, end, [](char c) { return c == ';' || IsBlank(c); })) {
            // One statement with values: kept prepared, so that running it
            // again (the rows of an import, a batch at a time) only binds.
            sqlite3_finalize(repeated_);
            repeated_ = statement.handle;
            statement.handle = nullptr;
            repeatedSql_.assign(sql);
            return RunRepeated(params);
        }
        if (first) detail::BindParams(connection_, statement.handle, params);
        first = false;
        int rc;
        while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(connection_));
        rc = sqlite3_finalize(statement.handle);
        statement.handle = nullptr;
        if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(connection_));
    }
}

namespace {

// A server's result handed on row by row; the cells are copied out of the
// engine's buffers only as far as one row needs.
class RowForwarder final : public RowSink {
public:
    explicit RowForwarder(const Database::RowVisitor& row) : row_(row) {}
    void BeginResult(const std::vector<ColumnInfo>& columns) override {
        texts_.assign(columns.size(), std::string());
        nulls_.assign(columns.size(), false);
        views_.assign(columns.size(), std::string_view());
        at_ = 0;
    }
    void AppendCell(const char* data, std::size_t size) override {
        if (at_ >= texts_.size()) return;
        nulls_[at_] = data == nullptr;
        if (data) texts_[at_].assign(data, size);
        ++at_;
    }
    void EndRow() override {
        for (std::size_t i = 0; i < views_.size(); ++i)
            views_[i] = nulls_[i] || i >= at_ ? std::string_view() : std::string_view(texts_[i]);
        at_ = 0;
        row_(views_);
    }

private:
    const Database::RowVisitor& row_;
    std::vector<std::string> texts_;
    std::vector<bool> nulls_;
    std::vector<std::string_view> views_;
    std::size_t at_ = 0;
};

}  // namespace

void Database::ForEachRow(std::string_view sql, const Params& params, const RowVisitor& row) {
    EnsureOpen();
    if (server_) {
        RowForwarder forwarder(row);
        server_->Query(sql, params, forwarder);
        return;
    }
    const char* pos = sql.data();
    detail::PreparedStatement statement;
    if (!detail::PrepareNext(connection_, pos, sql.data() + sql.size(), statement.handle)) return;
    detail::BindParams(connection_, statement.handle, params);
    std::vector<std::string_view> cells(static_cast<std::size_t>(sqlite3_column_count(statement.handle)));
    int rc;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int column = static_cast<int>(i);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, column));
            cells[i] = text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement.handle, column)))
                            : std::string_view();
        }
        row(cells);
    }
    if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(connection_));
}

void Database::RunRepeated(const Params& params) {
    // The values stay the caller's: the bindings go before this returns.
    struct Unbind {
        sqlite3_stmt* statement;
        ~Unbind() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } unbind{repeated_};
    detail::BindParams(connection_, repeated_, params, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(repeated_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(connection_));
}

void Database::ForgetRepeated() {
    sqlite3_finalize(repeated_);
    repeated_ = nullptr;
    repeatedSql_.clear();
}

bool Database::HasSeveralStatements(std::string_view sql) {
    EnsureOpen();
    if (server_) return postgres::HasSeveralStatements(sql);
    const char* pos = sql.data();
    const char* const end = sql.data() + sql.size();
    try {
        detail::PreparedStatement statement;
        if (!detail::PrepareNext(connection_, pos, end, statement.handle)) return false;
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

bool Database::InTransaction() const {
    if (server_) return server_->InTransaction();
    return connection_ && sqlite3_get_autocommit(connection_) == 0;
}

bool Database::StatementRunning() const {
    if (server_) return static_cast<const postgres::PgConnection&>(*server_).Running();
    if (!connection_) return false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection_, nullptr); s; s = sqlite3_next_stmt(connection_, s)) {
        if (sqlite3_stmt_busy(s)) return true;
    }
    return false;
}

void Database::StartTransaction() {
    EnsureOpen();
    if (server_) return server_->StartTransaction();
    Execute("begin transaction");
}

void Database::StartWriteTransaction() {
    EnsureOpen();
    if (server_) return server_->StartWriteTransaction();
    Execute("begin immediate transaction");
}

void Database::Commit() {
    EnsureOpen();
    if (server_) return server_->Commit();
    Execute("commit transaction");
}

void Database::RollBack() {
    if (server_) return server_->RollBack();
    Execute("rollback transaction");
}

namespace {

// SQLite: rows of a full scan come in the order of the row's own number, and
// a write transaction holds the whole file.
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

}  // namespace

const Dialect& Database::FileDialect() {
    static const SqliteDialect sqlite;
    return sqlite;
}

const Dialect& Database::GetDialect() const {
    static const postgres::PgDialect postgres;
    if (IsShared()) return postgres;
    return FileDialect();
}

std::string Database::SelectAllStatement() const { return GetDialect().SelectAllStatement(); }
std::string Database::SearchStatement(std::string_view column) const { return GetDialect().SearchStatement(column); }
std::string Database::StaleRowStatement() const { return GetDialect().StaleRowStatement(); }

void Database::StartTransactionHoldingTable(std::string_view table) {
    StartTransaction();
    try {
        Execute(GetDialect().HoldTableStatement(table));
    } catch (...) {
        try {
            RollBack();
        } catch (...) {
        }
        throw;
    }
}

void Database::GetFieldNames(std::string_view table, std::vector<std::string>& list) {
    list.clear();
    try {
        EnsureOpen();
        if (server_) {
            list = server_->FieldNames(table);
            return;
        }
        // The name is quoted as an identifier, so a name holding a double
        // quote stays a name and cannot end the statement.
        const std::string sql = "PRAGMA table_info(" + schema::QuoteIdentifier(table) + ");";
        detail::PreparedStatement statement;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()),
                               &statement.handle, &tail) != SQLITE_OK ||
            statement.handle == nullptr)
            return;
        int rc;
        while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
            const auto* name =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, 1));
            const int bytes = sqlite3_column_bytes(statement.handle, 1);
            list.emplace_back(name ? std::string(name, static_cast<std::size_t>(bytes))
                                   : std::string());
        }
        if (rc != SQLITE_DONE) list.clear();
    } catch (...) {
        list.clear();
    }
}

// --- changed rows ------------------------------------------------------------

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void Database::InstallChangeHook() {
    if (!connection_) return;
    if (changeWatch_) {
        sqlite3_update_hook(
            connection_,
            [](void* self, int operation, const char* database, const char* table, sqlite3_int64 key) {
                for (ChangeWatch* w = static_cast<Database*>(self)->changeWatch_; w; w = w->previous_)
                    w->Record(operation, database, table, key);
            },
            this);
    } else {
        sqlite3_update_hook(connection_, nullptr, nullptr);
    }
}

// A counter read without waiting for another connection's lock: where it
// cannot be read at once it is unknown (-1), and whoever asked takes the
// careful way (reads everything again); the command that follows waits for
// the lock and reports it.
long long Database::PragmaNumber(const char* sql) {
    if (!connection_) return -1;
    sqlite3_busy_timeout(connection_, 0);
    long long value = -1;
    {
        detail::PreparedStatement statement;
        if (sqlite3_prepare_v2(connection_, sql, -1, &statement.handle, nullptr) == SQLITE_OK &&
            statement.handle != nullptr && sqlite3_step(statement.handle) == SQLITE_ROW)
            value = sqlite3_column_int64(statement.handle, 0);
    }
    sqlite3_busy_timeout(connection_, busyTimeoutMs_);
    return value;
}

long long Database::DataVersion() {
    EnsureOpen();
    return PragmaNumber("PRAGMA main.data_version");
}

long long Database::SchemaVersion() {
    EnsureOpen();
    return PragmaNumber("PRAGMA main.schema_version");
}

// A unique index or constraint lets an insert or update replace other rows
// ("or replace"); the engine names no row removed that way. True also when
// it cannot be told.
bool Database::HasUniqueIndex(std::string_view table) {
    if (!connection_) return true;
    const std::string sql = "PRAGMA main.index_list(" + schema::QuoteIdentifier(table) + ")";
    detail::PreparedStatement statement;
    if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK ||
        statement.handle == nullptr)
        return true;
    int rc;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        if (sqlite3_column_int(statement.handle, 2) != 0) return true;
    }
    return rc != SQLITE_DONE;
}

Database::ChangeWatch::ChangeWatch(Database& database, std::string table, std::size_t limit)
    : database_(database), table_(std::move(table)), limit_(limit), previous_(database.changeWatch_) {
    database_.changeWatch_ = this;
    try {
        database_.EnsureOpen();
        // A shared database's server names no rows: the commands tell which
        // rows they wrote (NameWrittenRow).
        if (database_.server_) return;
        if (!database_.connection_) throw DatabaseError("no rows are named");
        database_.InstallChangeHook();
        totalAtStart_ = sqlite3_total_changes64(database_.connection_);
        schemaAtStart_ = database_.SchemaVersion();
    } catch (...) {
        changes_.complete = false;  // what happens next cannot be watched
    }
}

Database::ChangeWatch::~ChangeWatch() {
    database_.changeWatch_ = previous_;
    database_.InstallChangeHook();
}

void Database::ChangeWatch::Record(int operation, const char* database, const char* table, long long key) {
    ++named_;
    if (!changes_.complete) return;
    if (!SameName(database ? database : "", "main") || !SameName(table ? table : "", table_)) {
        changes_.complete = false;
        return;
    }
    if (changes_.rows.size() >= limit_) {
        changes_.complete = false;
        changes_.rows.clear();
        changes_.rows.shrink_to_fit();
        return;
    }
    RowChangeKind kind = RowChangeKind::Updated;
    if (operation == SQLITE_INSERT) kind = RowChangeKind::Inserted;
    if (operation == SQLITE_DELETE) kind = RowChangeKind::Deleted;
    if (kind != RowChangeKind::Deleted) written_ = true;
    changes_.rows.push_back({key, kind});
}

RowChanges Database::ChangeWatch::Changes() {
    RowChanges result = changes_;
    if (database_.server_ && !told_) result.complete = false;
    if (!result.complete) {
        result.rows.clear();
        return result;
    }
    if (database_.server_) return result;
    sqlite3* connection = database_.connection_;
    // The engine empties a whole table in one step without naming its rows,
    // but counts them: more counted than named means rows went unnamed.
    const bool unnamed = connection == nullptr || totalAtStart_ < 0 ||
                         sqlite3_total_changes64(connection) - totalAtStart_ > named_;
    const bool reshaped = database_.SchemaVersion() != schemaAtStart_;
    if (unnamed || reshaped || (written_ && database_.HasUniqueIndex(table_))) {
        result.complete = false;
        result.rows.clear();
    }
    return result;
}

void Database::NameWrittenRow(std::string_view table, long long key, RowChangeKind kind) {
    if (!server_) return;
    for (ChangeWatch* w = changeWatch_; w; w = w->previous_) {
        if (!SameName(table, w->table_)) continue;
        w->told_ = true;
        if (!w->changes_.complete) continue;
        if (w->changes_.rows.size() >= w->limit_) {
            w->changes_.complete = false;
            w->changes_.rows.clear();
            continue;
        }
        w->changes_.rows.push_back({key, kind});
    }
}

namespace {

// The one whole number a statement gives back.
class KeyCell final : public RowSink {
public:
    void BeginResult(const std::vector<ColumnInfo>&) override {}
    void AppendCell(const char* data, std::size_t size) override {
        if (cells_++ == 0 && data) text_.assign(data, size);
    }
    void EndRow() override { ++rows_; }
    long long Key() const {
        long long key = 0;
        const auto read = std::from_chars(text_.data(), text_.data() + text_.size(), key);
        if (rows_ != 1 || text_.empty() || read.ec != std::errc() || read.ptr != text_.data() + text_.size())
            throw DatabaseError("The insert gave no key of the new row");
        return key;
    }

private:
    std::string text_;
    int cells_ = 0;
    int rows_ = 0;
};

}  // namespace

long long Database::InsertRow(std::string_view sql, const Params& params, std::string_view table,
                              std::string_view keyColumn) {
    EnsureOpen();
    if (!server_) {
        Execute(sql, params);
        // The hook named the row to the watches already.
        return sqlite3_last_insert_rowid(connection_);
    }
    KeyCell key;
    std::string returning(sql);
    returning += " returning ";
    returning += schema::QuoteIdentifier(keyColumn);
    server_->Query(returning, params, key);
    const long long number = key.Key();
    NameWrittenRow(table, number, RowChangeKind::Inserted);
    return number;
}

std::string Database::LastError() const {
    if (server_) return server_->LastError();
    return connection_ ? sqlite3_errmsg(connection_) : std::string();
}

long long Database::TotalChanges() const { return connection_ ? sqlite3_total_changes64(connection_) : 0; }

void Database::Attach(Dataset* dataset) {
    datasets_.push_back(dataset);
}

void Database::Detach(Dataset* dataset) {
    datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

}  // namespace db
