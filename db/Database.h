#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/DateTime.h"
#include "db/InsertedText.h"
#include "db/Params.h"
#include "db/RowChanges.h"

struct sqlite3;

namespace db {

class Dataset;
class Connection;
class Dialect;

// Told every so often while a statement runs on a connection that watches it:
// a long statement can be stopped from here, and a window can stay alive.
class StatementWatcher {
public:
    virtual ~StatementWatcher() = default;
    // False stops the running statement; it then fails with the engine's
    // "interrupted" and changes nothing.
    virtual bool KeepRunning() = 0;
};

// One database and the engine connection to it: an SQLite file, or a shared
// PostgreSQL database when the name is a connection URI
// ("postgresql://host/dbname"). All texts (file name, SQL, bound values,
// results) are code page 936 bytes, passed to the engine unchanged.
class Database {
public:
    // The engine's name of a database held in memory only, never a file.
    static constexpr std::string_view kInMemory = ":memory:";

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Assigning trims leading and trailing blanks and appends DefaultExt when
    // the name has no extension; a connection URI stays as it is.
    void SetFileName(std::string_view name);
    // The name is a server's connection URI: several programs share the
    // database, and a copy of it is written as an SQLite file.
    bool IsShared() const;
    // Asked for the server's password when neither ~/.pgpass nor PGPASSWORD
    // gives one the server accepts; an empty answer gives up.
    void SetPasswordSource(std::function<std::optional<std::string>()> source) {
        passwordSource_ = std::move(source);
    }
    const std::string& FileName() const { return fileName_; }
    void SetDefaultExt(std::string ext) { defaultExt_ = std::move(ext); }
    const std::string& DefaultExt() const { return defaultExt_; }
    void SetMustExist(bool on) { mustExist_ = on; }
    bool MustExist() const { return mustExist_; }
    bool Connected() const;

    // How long a statement waits for another connection's lock before the
    // engine's "database is locked" is reported.
    void SetBusyTimeout(int milliseconds);

    // The date and time formats the datasets convert with; not owned.
    void SetFormats(const DateTimeFormats* formats);
    const DateTimeFormats& Formats() const { return *formats_; }

    void Open();
    void Close();  // closes every dataset on this database first

    // While it lives, every statement on this database calls the watcher
    // every few thousand engine steps.
    class WatchScope {
    public:
        WatchScope(Database& database, StatementWatcher& watcher);
        ~WatchScope();
        WatchScope(const WatchScope&) = delete;
        WatchScope& operator=(const WatchScope&) = delete;

    private:
        Database& database_;
        StatementWatcher* previous_;
    };

    // While it lives, the rows this connection inserts, updates or deletes in
    // one table of the main database are named, at most `limit` of them (past
    // that the changes are only marked incomplete). Watches may nest; each
    // sees what happens while it lives. Writes of other connections are never
    // seen: DataVersion tells of those.
    class ChangeWatch {
    public:
        ChangeWatch(Database& database, std::string table, std::size_t limit);
        ~ChangeWatch();
        ChangeWatch(const ChangeWatch&) = delete;
        ChangeWatch& operator=(const ChangeWatch&) = delete;

        // What changed so far, marked incomplete when the list cannot be
        // trusted to name every changed row of the table. On a shared
        // database the server names no rows: the list is what the commands
        // told (NameWrittenRow), and incomplete when they told nothing.
        RowChanges Changes();

    private:
        friend class Database;
        void Record(RowChangeKind kind, std::string_view database, std::string_view table, long long key);

        Database& database_;
        std::string table_;
        std::size_t limit_;
        ChangeWatch* previous_;
        RowChanges changes_;
        long long named_ = 0;        // rows the engine named, every table
        long long totalAtStart_ = -1;
        long long schemaAtStart_ = -1;
        bool written_ = false;       // a row of the table inserted or updated
        bool told_ = false;          // a command named a row it wrote (shared database)
    };

    // A command tells the change watches which row of `table` it wrote. The
    // file's engine names every row itself, so this counts on a shared
    // database only.
    void NameWrittenRow(std::string_view table, long long key, RowChangeKind kind);

    // Runs an insert of one row into a table whose key the engine assigns,
    // and gives the new row's key (the column `keyColumn`). The row is named
    // to the change watches.
    long long InsertRow(std::string_view sql, const Params& params, std::string_view table,
                        std::string_view keyColumn);

    // Changes whenever another connection (another program, the engine's
    // shell) commits to the file; this connection's own writes leave it as it
    // is. -1 when it cannot be read at once (another connection holds the
    // file locked): it is never waited for.
    long long DataVersion();
    // Changes with every change of the file's tables, views, indexes or
    // triggers; -1 when it cannot be read.
    long long SchemaVersion();

    // Runs every statement of the text in turn, discarding rows; the values
    // bind to the first statement's placeholders only.
    void Execute(std::string_view sql, const Params& params = {});
    // Runs the first statement of the text and hands each row to `row` as it
    // is read, keeping none: the cells in column order, a null as a view
    // without data. The views are only valid during the call.
    using RowVisitor = std::function<void(const std::vector<std::string_view>& cells)>;
    void ForEachRow(std::string_view sql, const Params& params, const RowVisitor& row);
    // Whether `sql` holds more than its first statement: anything but blanks,
    // comments and semicolons after it. Nothing runs. False when the first
    // statement cannot even be prepared (running it reports that).
    bool HasSeveralStatements(std::string_view sql);
    // A transaction is open on the connection (it is not in autocommit mode).
    bool InTransaction() const;
    // A statement of this connection is in the middle of its run (a watcher
    // or a window is being called from inside it).
    bool StatementRunning() const;
    void StartTransaction();
    // "begin immediate transaction": the write lock is taken at once (waiting
    // for it as long as the busy timeout allows), so what the transaction reads
    // no other connection can change before it writes.
    void StartWriteTransaction();
    void Commit();
    void RollBack();

    // The statements for what the program asks, in this engine's dialect:
    // every record in the grid's order; the records whose column holds the
    // bound pattern (matched as GbkLike.h says), in the grid's order; the
    // record whose number is bound, read inside the command's write
    // transaction so that no one else can change it before the transaction ends.
    std::string SelectAllStatement() const;
    std::string SearchStatement(std::string_view column) const;
    std::string StaleRowStatement() const;
    const Dialect& GetDialect() const;
    // A transaction in which what is read of `table` is all there is when
    // the transaction writes: on the server other connections' writes to the
    // table wait until it ends (their reads do not); on the file no other
    // connection commits while it lasts, and its first write fails (the
    // engine's "database is locked") when another connection had begun
    // writing meanwhile. BackupTo copies what it holds.
    void StartTransactionHoldingTable(std::string_view table);

    // Replaces the list with the table's column names, in table order; any
    // failure leaves the list empty and reports nothing.
    void GetFieldNames(std::string_view table, std::vector<std::string>& list);
    // The table's columns, each with how it keeps the text an insert binds
    // (see Connection::InsertedTextKept); empty when the engine cannot tell,
    // and on any failure.
    std::vector<InsertedColumn> InsertedTextKept(std::string_view table);

    // Writes a consistent snapshot of the open database to `target` through
    // the engine's online backup. The copy is made under a temporary name in
    // the target's folder (stale leftovers of killed runs there are removed
    // first), gets the database file's permission bits, and takes the target
    // name only when complete: NewOnly refuses an existing target, Replace
    // puts the copy in place of an existing file in one step. A copy that
    // fails part-way leaves nothing behind and the target as it was.
    enum class BackupMode { NewOnly, Replace };
    void BackupTo(const std::string& target, BackupMode mode = BackupMode::NewOnly);

    // The path the file name resolves to (working directory + name when the
    // name has no directory separator; kInMemory stays as it is).
    std::string ResolvedPath() const;

    // The size of the database file in bytes, 0 when it cannot be told.
    std::size_t FileSize() const;

    // --- changes other clients announce (a shared database) ---

    // Makes sure the server announces every committed change of `info`
    // (creating the trigger that does when it is missing and the login may
    // create it), and listens for the announcements on this connection and
    // on every one made again. False on a file, or when the table has no
    // trigger that announces.
    bool ListenForChanges();
    // Creates (or makes anew) the trigger that announces the changes of
    // `info`; the preparation tool's step. Throws when it cannot.
    void AnnounceChanges();
    // The socket the announcements arrive on; -1 on a file or while the
    // connection is broken.
    int AnnouncementSocket() const;
    // Reads what arrived (never waits) and gives the rows other connections
    // announced changed since the last call: incomplete when one announced
    // a change of many rows at once. `any` tells whether anything came.
    RowChanges TakeAnnouncedChanges(bool& any);
    // Called at once (from inside a statement or a reconnection, so it must
    // only arrange for a later look) when announcements wait to be taken or
    // a new connection was made.
    void SetAnnouncementsWaiting(std::function<void()> waiting);
    // Connections made to the server so far: when it grew, announcements
    // may have been missed in between.
    long long ConnectionCount() const;
    // The server connection broke (the server stopped, the network dropped).
    bool ConnectionBroken() const;
    // Connects again after a break, never waiting for the server: called
    // again until ConnectionBroken() is false; throws ConnectionLost when an
    // attempt failed (the next call starts another).
    void Reconnect();

    // The SQLite connection; null on a shared database and while closed.
    sqlite3* Handle() const;
    // The connection's last error message, as the engine gives it.
    std::string LastError() const;
    // Rows inserted, changed or deleted on this connection since it opened;
    // the difference around a statement is what it touched.
    long long TotalChanges() const;

private:
    friend class Dataset;
    class WatchedRows;
    void Attach(Dataset* dataset);
    void Detach(Dataset* dataset);
    // The open connection; opens it first when it is not.
    Connection& Engine();
    void InstallChangeListener();

    std::string fileName_;
    std::string defaultExt_;
    bool mustExist_ = false;
    int busyTimeoutMs_ = 5000;
    const DateTimeFormats* formats_;
    StatementWatcher* watcher_ = nullptr;
    ChangeWatch* changeWatch_ = nullptr;  // the innermost
    std::unique_ptr<WatchedRows> watchedRows_;  // tells the watches what the engine names
    std::vector<Dataset*> datasets_;
    // The engine's connection: an SQLite file's, or a server's when the name is a URI.
    std::unique_ptr<Connection> connection_;
    std::function<std::optional<std::string>()> passwordSource_;
    std::function<void()> announcementsWaiting_;
};

}  // namespace db
