#include "db/postgres/ServerCopy.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Schema.h"
#include "db/sqlite/Statement.h"

namespace db::postgres {

using sqlite::PreparedStatement;
using sqlite::PrepareNext;

namespace {

class Sqlite {
public:
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError(message);
        }
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db_));
    }
    void Close() {
        if (sqlite3_close(db_) != SQLITE_OK) throw DatabaseError("cannot close the copy");
        db_ = nullptr;
    }
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Writes each row of a result into a table of the copy as it arrives, the
// values bound as the texts the server sent (the columns' affinity makes the
// numbers numbers again), so no result is ever held whole.
class TableWriter final : public RowSink {
public:
    TableWriter(Sqlite& copy, std::string table) : copy_(copy), table_(std::move(table)) {}

    void BeginResult(const std::vector<ColumnInfo>& columns) override {
        std::string sql = "insert into " + table_ + "(";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c) sql += ',';
            sql += schema::QuoteIdentifier(columns[c].name);
        }
        sql += ") values(";
        for (std::size_t c = 0; c < columns.size(); ++c) sql += c ? ",?" : "?";
        sql += ")";
        const char* pos = sql.data();
        if (!PrepareNext(copy_.Handle(), pos, sql.data() + sql.size(), insert_.handle))
            throw DatabaseError("cannot prepare the copy's insert");
    }

    void AppendCell(const char* data, std::size_t size) override {
        const int rc = data ? sqlite3_bind_text64(insert_.handle, ++column_, data, size, SQLITE_STATIC, SQLITE_UTF8)
                            : sqlite3_bind_null(insert_.handle, ++column_);
        if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(copy_.Handle()));
    }

    void EndRow() override {
        if (sqlite3_step(insert_.handle) != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(copy_.Handle()));
        sqlite3_reset(insert_.handle);
        // The bound texts belong to the server's row, gone after this call.
        sqlite3_clear_bindings(insert_.handle);
        column_ = 0;
    }

private:
    Sqlite& copy_;
    std::string table_;
    PreparedStatement insert_;
    int column_ = 0;
};

}  // namespace

void CopyServerInto(Connection& server, const Dialect& fileDialect, const std::string& path) {
    Sqlite copy(path);
    // The file is a temporary one until it is complete: it needs no journal.
    copy.Exec("pragma journal_mode=off");
    copy.Exec("pragma synchronous=off");
    copy.Exec("pragma encoding='UTF-8'");
    copy.Exec("begin");
    for (const std::string& sql : fileDialect.CreateTablesStatements()) copy.Exec(sql);

    // One snapshot for both tables: what other connections commit meanwhile
    // is not seen. Inside a transaction of the caller's, that one's view is used.
    const bool own = !server.InTransaction();
    if (own) server.Execute("begin isolation level repeatable read read only", {});
    try {
        TableWriter info(copy, std::string(schema::kInfo));
        server.Query("select * from info order by " + schema::QuoteIdentifier(schema::kNumber), {}, info);
        TableWriter passinfo(copy, std::string(schema::kPassInfo));
        server.Query("select id, passwords from passinfo", {}, passinfo);
    } catch (...) {
        if (own) {
            try {
                server.RollBack();
            } catch (...) {
            }
        }
        throw;
    }
    if (own) server.Commit();
    copy.Exec("commit");
    copy.Close();
}

}  // namespace db::postgres
