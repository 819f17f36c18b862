/*
 * Builds and reads small SQLite files directly through the C library. CreateDatabase lays out both
 * tables and inserts the customers in one transaction, while ExecSql and QueryRows each open a
 * connection for a single call and close it on return. Failures reported by the helpers come out
 * as std::runtime_error, so a broken set-up stops the test instead of giving wrong rows.
 */
#include "tests/support/TestDatabase.h"

#include <sqlite3.h>

#include <stdexcept>

#include "db/Schema.h"
#include "text/Gbk.h"

namespace testing_support {

namespace {

struct Connection {
    explicit Connection(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open test database");
        }
    }
    // sqlite3_close refuses while a prepared statement is still open, which is why the functions
    // below finalize theirs before the connection goes out of scope.
    ~Connection() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before it is freed and thrown.
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

}  // namespace

void CreateDatabase(const std::string& path, const std::string& digest, const std::vector<Customer>& customers,
                    const std::string& balanceType) {
    using namespace db::schema;
    Connection c(path);
    // As "integer primary key" the number is SQLite's row id. The insert below leaves it out, so
    // the customers are numbered 1, 2, 3 in the order given.
    std::string create = "create table info(" + std::string(kNumber) + " integer primary key";
    for (std::size_t i = 1; i < kInfoColumns.size(); ++i) {
        create += ", " + std::string(kInfoColumns[i]) + (i == kBalanceColumn ? " " + balanceType : " text");
    }
    create += ")";
    Exec(c.db, create);
    Exec(c.db, "create table passinfo(ID integer, passwords text)");
    Exec(c.db, "insert into passinfo values(0, '" + digest + "')");
    sqlite3_stmt* stmt = nullptr;
    std::string insert = "insert into info(";
    for (std::size_t i = 1; i < kInfoColumns.size(); ++i) insert += (i > 1 ? "," : "") + std::string(kInfoColumns[i]);
    // Thirteen marks for the 14 columns less the number; a column added to the schema needs
    // another mark here and another entry in `values`.
    insert += ") values(?,?,?,?,?,?,?,?,?,?,?,?,?)";
    if (sqlite3_prepare_v2(c.db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error("prepare");
    Exec(c.db, "begin");
    for (const auto& r : customers) {
        // Must follow the order of kInfoColumns from index 1, as the values are bound by position
        // alone.
        const std::string* values[] = {&r.name, &r.sex, &r.card, &r.balance, &r.joinDate, &r.editDate, &r.tel,
                                       &r.mobile, &r.qq, &r.email, &r.address, &r.postcode, &r.remark};
        for (int i = 0; i < 13; ++i) {
            // SQLite counts parameters from 1. An empty string is stored as empty text, not as
            // null, and the balance goes in as text for the column's declared type to convert:
            // "100" becomes the integer 100 in an integer column.
            sqlite3_bind_text(stmt, i + 1, values[i]->data(), static_cast<int>(values[i]->size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error("insert");
        // A statement that has been stepped must be reset before it can take the next customer's
        // values.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    Exec(c.db, "commit");
}

void ExecSql(const std::string& path, const std::string& sql) {
    Connection c(path);
    Exec(c.db, sql);
}

std::vector<std::string> QueryRows(const std::string& path, const std::string& sql) {
    Connection c(path);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(c.db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(c.db));
    }
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (i) row += '|';
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                row += "<null>";
            } else {
                // The explicit length keeps zero bytes inside a cell; a number arrives as its
                // decimal text.
                row.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            }
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Fields not set here stay empty strings, and the fixed dates keep results independent of the day
// the test runs.
Customer MakeCustomer(const char* utf8Name, long long balance, const char* utf8Sex) {
    Customer c;
    c.name = text::gbk(QString::fromUtf8(utf8Name));
    c.sex = text::gbk(QString::fromUtf8(utf8Sex));
    c.balance = std::to_string(balance);
    c.joinDate = "2009-12-07";
    c.editDate = "2009-12-07";
    return c;
}

}  // namespace testing_support
