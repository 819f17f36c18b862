/*
 * Runs statements on one engine connection, a file's or a server's as the name decides, and opens
 * it on first need through Engine(). The watcher, formats and change watches belong to the
 * Database rather than to the connection, so they can be set before opening and are put in place
 * by Open. Change watches form a chain from the innermost outwards, fed either by the engine's
 * listener or by NameWrittenRow. Attached datasets are listed here so that Close can close them
 * before the connection goes.
 */
#include "db/Database.h"

#include <algorithm>
#include <filesystem>

#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "db/SharedDatabase.h"
#include "db/postgres/PgConnection.h"
#include "db/sqlite/SqliteConnection.h"

namespace db {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Hands every row the engine names on to the change watches alive.
class Database::WatchedRows final : public ChangeListener {
public:
    explicit WatchedRows(Database& database) : database_(database) {}
    void RowChanged(RowChangeKind kind, std::string_view database, std::string_view table, long long key) override {
        // Each nested watch gets the row and keeps its own list and count.
        for (ChangeWatch* w = database_.changeWatch_; w; w = w->previous_) w->Record(kind, database, table, key);
    }

private:
    Database& database_;
};

Database::Database() : formats_(&IsoFormats()), watchedRows_(std::make_unique<WatchedRows>(*this)) {}

Database::~Database() {
    // The datasets are closed while their back pointers still work; only afterwards are those
    // pointers cut.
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
    // A dot counts only after the last slash. In "data.v1/book" the dot is at 4 and the slash at
    // 7, so the name has no extension and the default one is appended, exactly as set at this
    // moment; a later SetDefaultExt does not alter the name.
    const auto slash = fileName_.rfind('/');
    const auto dot = fileName_.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) fileName_ += defaultExt_;
}

bool Database::IsShared() const { return IsSharedDatabaseName(fileName_); }

bool Database::Connected() const { return connection_ != nullptr; }

void Database::SetBusyTimeout(int milliseconds) {
    busyTimeoutMs_ = milliseconds;
    // An open connection takes the new value at once; a file opened later gets the stored one from
    // Open.
    if (connection_) connection_->SetBusyTimeout(busyTimeoutMs_);
}

void Database::SetFormats(const DateTimeFormats* formats) {
    // Null selects the ISO formats, so Formats() can dereference the pointer without a check.
    formats_ = formats ? formats : &IsoFormats();
}

std::string Database::ResolvedPath() const {
    // The engine's name for a database that lives in memory only names no file.
    if (fileName_.find('/') != std::string::npos || fileName_ == kInMemory || IsShared()) return fileName_;
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return fileName_;
    std::string dir = cwd.string();
    // A working directory of "/" already ends in the separator, so "a.db" gives "/a.db" rather
    // than "//a.db".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + fileName_;
}

void Database::Open() {
    if (Connected()) return;
    if (fileName_.empty()) throw DatabaseError("Missing database property");
    if (IsShared()) {
        auto server = std::make_unique<postgres::PgConnection>(fileName_, passwordSource_);
        server->SetNotificationsWaiting(announcementsWaiting_);
        connection_ = std::move(server);
    } else {
        const std::string path = ResolvedPath();
        if (mustExist_) {
            std::error_code ec;
            // exists() also gives false on an error, so a path that cannot be examined is reported
            // as not existing.
            if (!std::filesystem::exists(path, ec)) throw DatabaseError("Database " + path + " does not exist");
        }
        connection_ = std::make_unique<sqlite::SqliteConnection>(path, busyTimeoutMs_);
    }
    // A watch scope or change watch may have begun before this connection existed, so both are
    // installed on it now.
    connection_->SetWatcher(watcher_);
    InstallChangeListener();
}

sqlite3* Database::Handle() const {
    // The cast gives null both for a server connection and for no connection at all.
    const auto* file = dynamic_cast<const sqlite::SqliteConnection*>(connection_.get());
    return file ? file->Handle() : nullptr;
}

Database::WatchScope::WatchScope(Database& database, StatementWatcher& watcher)
    : database_(database), previous_(database.watcher_) {
    // The earlier watcher is already saved in `previous_`. Scopes must end in reverse order of
    // their start, or an ended scope's watcher would be put back.
    database_.watcher_ = &watcher;
    if (database_.connection_) database_.connection_->SetWatcher(database_.watcher_);
}

Database::WatchScope::~WatchScope() {
    database_.watcher_ = previous_;
    if (database_.connection_) database_.connection_->SetWatcher(database_.watcher_);
}

void Database::Close() {
    if (!Connected()) return;
    // Works on a copy because closing a dataset may change `datasets_`. The search below skips a
    // dataset that has left the list meanwhile, whose pointer may no longer be valid.
    const std::vector<Dataset*> datasets = datasets_;
    for (Dataset* d : datasets) {
        if (std::find(datasets_.begin(), datasets_.end(), d) != datasets_.end()) d->Close();
    }
    connection_.reset();
}

std::size_t Database::FileSize() const {
    if (IsShared()) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(ResolvedPath(), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

Connection& Database::Engine() {
    // Callers may therefore meet the errors of opening as well as those of their own statement.
    if (!Connected()) Open();
    return *connection_;
}

void Database::Execute(std::string_view sql, const Params& params) { Engine().Execute(sql, params); }

namespace {

// A result handed on row by row; the cells are copied out of the engine's
// buffers only when the engine hands them one at a time.
class RowForwarder final : public RowSink {
public:
    // Keeps a reference to the visitor, which must outlive the forwarder.
    explicit RowForwarder(const Database::RowVisitor& row) : row_(row) {}
    void BeginResult(const std::vector<ColumnInfo>& columns) override {
        texts_.assign(columns.size(), std::string());
        nulls_.assign(columns.size(), false);
        views_.assign(columns.size(), std::string_view());
        at_ = 0;
    }
    void AppendCell(const char* data, std::size_t size) override {
        // Cells beyond the announced columns are dropped.
        if (at_ >= texts_.size()) return;
        nulls_[at_] = data == nullptr;
        // Assigning reuses the string's storage from row to row. A null leaves old text behind,
        // which `nulls_` keeps from being shown.
        if (data) texts_[at_].assign(data, size);
        ++at_;
    }
    void EndRow() override {
        // Columns the row did not reach count as nulls: with three columns and two cells, `at_` is
        // 2 and the third view has no data. An empty text differs from a null in that its view has
        // a data pointer.
        for (std::size_t i = 0; i < views_.size(); ++i)
            views_[i] = nulls_[i] || i >= at_ ? std::string_view() : std::string_view(texts_[i]);
        // Reset before the visitor runs, so the next row starts at the first column.
        at_ = 0;
        row_(views_);
    }
    void AppendRow(const CellView* cells, std::size_t count) override {
        // A row handed over whole is viewed directly in the engine's memory, with short rows
        // filled up with nulls as in EndRow.
        for (std::size_t i = 0; i < views_.size(); ++i)
            views_[i] = i < count && cells[i].data ? std::string_view(cells[i].data, cells[i].size) : std::string_view();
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
    RowForwarder forwarder(row);
    Engine().Query(sql, params, forwarder);
}

bool Database::HasSeveralStatements(std::string_view sql) { return Engine().HasSeveralStatements(sql); }

bool Database::InTransaction() const { return connection_ && connection_->InTransaction(); }

bool Database::StatementRunning() const { return connection_ && connection_->StatementRunning(); }

void Database::StartTransaction() { Engine().StartTransaction(); }

void Database::StartWriteTransaction() { Engine().StartWriteTransaction(); }

void Database::Commit() { Engine().Commit(); }

void Database::RollBack() { Engine().RollBack(); }

const Dialect& Database::GetDialect() const {
    static const postgres::PgDialect postgres;
    // The name decides, not the connection, so statements can be built before the database is
    // opened.
    if (IsShared()) return postgres;
    return sqlite::FileDialect();
}

std::string Database::SelectAllStatement() const { return GetDialect().SelectAllStatement(); }
std::string Database::SearchStatement(std::string_view column) const { return GetDialect().SearchStatement(column); }
std::string Database::StaleRowStatement() const { return GetDialect().StaleRowStatement(); }

void Database::StartTransactionHoldingTable(std::string_view table) {
    // Stays outside the try block: if the start itself fails, there is no transaction of this call
    // to roll back.
    StartTransaction();
    try {
        Execute(GetDialect().HoldTableStatement(table));
    } catch (...) {
        // A failing rollback is swallowed so that the caller gets the error that prevented the
        // hold.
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
        list = Engine().FieldNames(table);
    } catch (...) {
        // Also covers a failure to open the connection, since Engine() is called inside the try
        // block.
        list.clear();
    }
}

std::vector<InsertedColumn> Database::InsertedTextKept(std::string_view table) {
    try {
        return Engine().InsertedTextKept(table);
    } catch (...) {
        return {};
    }
}

// --- changed rows ------------------------------------------------------------

void Database::InstallChangeListener() {
    // With no watch alive the listener is removed. This must run again whenever the chain or the
    // connection changes.
    if (connection_) connection_->SetChangeListener(changeWatch_ ? watchedRows_.get() : nullptr);
}

long long Database::DataVersion() { return Engine().DataVersion(); }

long long Database::SchemaVersion() { return Engine().SchemaVersion(); }

Database::ChangeWatch::ChangeWatch(Database& database, std::string table, std::size_t limit)
    : database_(database), table_(std::move(table)), limit_(limit), previous_(database.changeWatch_) {
    // Joins the chain before Engine() is called, so that a connection opened by that call already
    // finds a watch to install the listener for.
    database_.changeWatch_ = this;
    try {
        Connection& engine = database_.Engine();
        // A server names no rows: the commands tell which rows they wrote
        // (NameWrittenRow).
        if (!engine.NamesChangedRows()) return;
        database_.InstallChangeListener();
        totalAtStart_ = engine.TotalChanges();
        schemaAtStart_ = engine.SchemaVersion();
    } catch (...) {
        // The error is not passed on: the watch still exists, and Changes() reports it as
        // incomplete.
        changes_.complete = false;  // what happens next cannot be watched
    }
}

Database::ChangeWatch::~ChangeWatch() {
    // Unlinks by restoring the outer watch, so watches must end in reverse order. The listener
    // stays if an outer watch remains.
    database_.changeWatch_ = previous_;
    database_.InstallChangeListener();
}

void Database::ChangeWatch::Record(RowChangeKind kind, std::string_view database, std::string_view table,
                                   long long key) {
    // Counted before any early return, because Changes() compares it with the engine's total,
    // which covers other tables too.
    ++named_;
    if (!changes_.complete) return;
    // A write to another table or database makes the list incomplete, even though the watched
    // table's own rows were named.
    if (!schema::SameName(database, "main") || !schema::SameName(table, table_)) {
        changes_.complete = false;
        return;
    }
    // With a limit of 2, the third row empties the list and frees its memory; later rows are only
    // counted.
    if (changes_.rows.size() >= limit_) {
        changes_.complete = false;
        changes_.rows.clear();
        changes_.rows.shrink_to_fit();
        return;
    }
    if (kind != RowChangeKind::Deleted) written_ = true;
    changes_.rows.push_back({key, kind});
}

RowChanges Database::ChangeWatch::Changes() {
    // Works on a copy, so the watch goes on recording and can be asked again.
    RowChanges result = changes_;
    Connection* engine = database_.connection_.get();
    const bool named = engine != nullptr && engine->NamesChangedRows();
    // When the engine names no rows, an empty list proves nothing unless a command reported a row.
    if (!named && !told_) result.complete = false;
    if (!result.complete) {
        result.rows.clear();
        return result;
    }
    if (!named) return result;
    // The engine empties a whole table in one step without naming its rows,
    // but counts them: more counted than named means rows went unnamed.
    const long long total = engine->TotalChanges();
    // If the total went from 10 to 15 while 2 rows were named, 5 > 2 shows that some went unnamed.
    // A negative total means there is no count to compare.
    const bool unnamed = totalAtStart_ < 0 || total < 0 || total - totalAtStart_ > named_;
    const bool reshaped = engine->SchemaVersion() != schemaAtStart_;
    // An insert or update may push out a conflicting row without that deletion being named, so a
    // table where this can happen is not trusted after such a write.
    if (unnamed || reshaped || (written_ && engine->MayReplaceRows(table_))) {
        result.complete = false;
        result.rows.clear();
    }
    return result;
}

void Database::NameWrittenRow(std::string_view table, long long key, RowChangeKind kind) {
    // Where the engine names rows itself, going on would list the row twice.
    if (!connection_ || connection_->NamesChangedRows()) return;
    for (ChangeWatch* w = changeWatch_; w; w = w->previous_) {
        if (!schema::SameName(table, w->table_)) continue;
        // Set even if the list is already incomplete or full: it records that a command reported,
        // not that the row was kept.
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

long long Database::InsertRow(std::string_view sql, const Params& params, std::string_view table,
                              std::string_view keyColumn) {
    // If the insert throws, no row is named to the watches.
    const long long key = Engine().InsertRow(sql, params, keyColumn);
    // An engine that names rows named it to the watches already.
    NameWrittenRow(table, key, RowChangeKind::Inserted);
    return key;
}

std::string Database::LastError() const { return connection_ ? connection_->LastError() : std::string(); }

long long Database::TotalChanges() const {
    const long long total = connection_ ? connection_->TotalChanges() : 0;
    // A negative count from the connection becomes 0 here, while ChangeWatch asks the connection
    // directly because it needs to see the negative value.
    return total < 0 ? 0 : total;
}

void Database::Attach(Dataset* dataset) {
    datasets_.push_back(dataset);
}

void Database::Detach(Dataset* dataset) {
    // Removes every entry for the dataset and does nothing if it is not listed.
    datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

}  // namespace db
