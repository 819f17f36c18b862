/*
 * Sets up the two tables on an empty UTF-8 server database, either with a single password row or
 * with the contents of a database file. MoveToServer first reads the whole file and checks it cell
 * by cell; only if every checked cell passes does it touch the server. Both entry points then
 * follow the same order: RequireEmptyUtf8, begin a transaction, CreateTables, insert, announce
 * changes, commit. An exception before Commit leaves the transaction uncommitted.
 */
#include "tools/ServerTables.h"

#include <algorithm>

#include "db/Connection.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "db/Transaction.h"

namespace tools {

namespace {

namespace s = db::schema;

// Rows per insert statement: 14 bound values each, well below the server's
// limit of 65535 values per statement.
constexpr int kRowsPerInsert = 500;

bool Between(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// Takes an optional minus sign and then at least one digit, so "-15" and "007" pass while "", "-",
// "+5" and "1.0" do not. The size of the number is not checked.
bool IsWholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first column of the first row, or an empty text when the query gives no row.
std::string FirstText(db::Database& database, const std::string& sql) {
    db::Dataset ds(database, "Check");
    ds.SetSQL(sql);
    ds.Open();
    return ds.RecordCount() > 0 ? ds.TextAt(0, 0) : std::string();
}

// The server database must be empty and hold texts as UTF-8 (into which
// every GB18030 character converts and back again unchanged).
void RequireEmptyUtf8(db::Database& server) {
    const std::string encoding = FirstText(server, "show server_encoding");
    // An empty answer counts as another encoding too, so the check refuses rather than guesses.
    if (encoding != "UTF8")
        throw ServerRefused("the server database's encoding is " + encoding +
                            ", not UTF8; create it with: create database NAME encoding 'UTF8' template template0");
    std::vector<std::string> columns;
    // A table is taken to exist when it reports at least one column. Only these two names are
    // looked at; other tables do not stop the work.
    for (std::string_view table : {s::kInfo, s::kPassInfo}) {
        server.GetFieldNames(table, columns);
        if (!columns.empty())
            throw ServerRefused("the server database already has a table " + std::string(table) +
                                "; nothing was changed");
    }
}

// Must run inside the caller's write transaction, so that a failure in a later insert takes the
// new tables away again.
void CreateTables(db::Database& server) {
    for (const std::string& sql : server.GetDialect().CreateTablesStatements()) server.Execute(sql);
}

// Builds one insert with a placeholder for every cell, row after row in the order of kInfoColumns.
// The caller must bind its values in that same order: for 2 rows of 14 columns that is 28 values,
// the second row starting at the 15th.
std::string InsertAllColumns(int rows) {
    std::string sql = "insert into info(";
    for (std::size_t c = 0; c < s::kInfoColumns.size(); ++c) {
        if (c) sql += ',';
        sql += s::QuoteIdentifier(s::kInfoColumns[c]);
    }
    sql += ") values";
    for (int r = 0; r < rows; ++r) {
        sql += r ? ",(" : "(";
        for (std::size_t c = 0; c < s::kInfoColumns.size(); ++c) sql += c ? ",?" : "?";
        sql += ')';
    }
    return sql;
}

}  // namespace

// GB18030: ASCII; a lead byte 81-FE with a trail 40-7E or 80-FE; or four
// bytes 81-FE 30-39 81-FE 30-39. Code page 936 uses the first two forms with
// the same meaning; 0x80 (its euro sign) and 0xFF are no character there.
bool CarriesAsText(std::string_view bytes) {
    // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
    // as negative.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // A lead byte at the very end has no trail byte, so a text cut in the middle of a
        // character is refused here.
        if (!Between(c, 0x81, 0xFE) || i + 1 >= n) return false;
        const unsigned char t = p[i + 1];
        if (Between(t, 0x40, 0x7E) || Between(t, 0x80, 0xFE)) {
            i += 2;
            continue;
        }
        // The trail byte decides the length: a digit 30-39 can only open the four-byte form. For
        // 81 30 81 30 at offset 0, i + 3 must still lie inside the text, and the scan goes on at
        // offset 4.
        if (Between(t, 0x30, 0x39) && i + 3 < n && Between(p[i + 2], 0x81, 0xFE) && Between(p[i + 3], 0x30, 0x39)) {
            i += 4;
            continue;
        }
        return false;
    }
    return true;
}

void PrepareServer(db::Database& server, std::string_view passwordDigest) {
    RequireEmptyUtf8(server);
    db::WriteTransaction transaction(server);
    CreateTables(server);
    server.Execute("insert into passinfo(id, passwords) values(0, ?)", {std::string(passwordDigest)});
    // Every program on the database hears of every change, whoever makes it.
    server.AnnounceChanges();
    transaction.Commit();
}

// Works in two passes over the same loaded rows: the first only collects cells that cannot be
// carried, the second writes. The source must already exist.
MoveResult MoveToServer(const std::string& file, db::Database& server, const std::atomic<bool>* stop) {
    db::Database source;
    source.SetFileName(file);
    source.SetMustExist(true);

    db::Dataset records(source, "Records");
    records.SetSQL(source.SelectAllStatement());
    records.Open();
    db::Dataset passwords(source, "Passwords");
    passwords.SetSQL(std::string("select * from ") + std::string(s::kPassInfo));
    passwords.Open();

    // Every column by name, wherever the file keeps it.
    std::array<int, s::kInfoColumnCount> at{};
    for (int c = 0; c < s::kInfoColumnCount; ++c) at[c] = records.FieldByName(s::kInfoColumns[c]).Index();
    const int idAt = passwords.FieldByName("ID").Index();
    const int digestAt = passwords.FieldByName(s::kPasswords).Index();

    MoveResult result;
    const int rows = records.RecordCount();
    for (int r = 0; r < rows; ++r) {
        // The record's number is read up front so that each unmovable cell can be reported with
        // it.
        const long long number = std::stoll(std::string(records.RawAt(r, at[s::kNumberColumn])));
        for (int c = 0; c < s::kInfoColumnCount; ++c) {
            // A null is carried as a null, so there are no bytes to check.
            if (records.IsNullAt(r, at[c])) continue;
            const std::string_view raw = records.RawAt(r, at[c]);
            const bool fits = c == s::kBalanceColumn ? IsWholeNumber(raw) : CarriesAsText(raw);
            if (!fits) result.unmovable.push_back({number, std::string(s::kInfoColumns[c]), std::string(raw)});
        }
    }
    for (int r = 0; r < passwords.RecordCount(); ++r) {
        // The password table has no customer number, so its entries are reported with -1.
        if (!passwords.IsNullAt(r, digestAt) && !CarriesAsText(passwords.RawAt(r, digestAt)))
            result.unmovable.push_back({-1, std::string(s::kPasswords), std::string(passwords.RawAt(r, digestAt))});
    }
    // Leaves before the first call to the server; records stays 0 and the list tells the caller
    // why.
    if (!result.unmovable.empty()) return result;

    RequireEmptyUtf8(server);
    db::WriteTransaction transaction(server);
    CreateTables(server);
    for (int r = 0; r < passwords.RecordCount(); ++r) {
        db::Params values;
        values.push_back(std::string(passwords.RawAt(r, idAt)));
        if (passwords.IsNullAt(r, digestAt))
            values.push_back(db::Null{});
        else
            values.push_back(std::string(passwords.RawAt(r, digestAt)));
        // The row ID is bound as the text read from the file, hence the cast to the column's
        // integer type.
        server.Execute("insert into passinfo(id, passwords) values(cast(? as integer), ?)", values);
    }
    db::Params values;
    const std::string fullInsert = InsertAllColumns(kRowsPerInsert);
    for (int first = 0; first < rows; first += kRowsPerInsert) {
        // Polled once per batch, not per row. The throw leaves the transaction uncommitted, so
        // batches already sent do not stay.
        if (stop && stop->load(std::memory_order_relaxed)) throw db::DatabaseError("stopped");
        // With 1200 rows the batches hold 500, 500 and 200. Only a short last batch needs a
        // statement of its own; full ones share fullInsert, 7000 values each.
        const int count = std::min(kRowsPerInsert, rows - first);
        values.clear();
        for (int r = first; r < first + count; ++r) {
            for (int c = 0; c < s::kInfoColumnCount; ++c) {
                if (records.IsNullAt(r, at[c]))
                    values.push_back(db::Null{});
                else
                    values.push_back(std::string(records.RawAt(r, at[c])));
            }
        }
        server.Execute(count == kRowsPerInsert ? fullInsert : InsertAllColumns(count), values);
    }
    // New records are numbered above every moved one.
    server.Execute("select setval(pg_get_serial_sequence('info', ?), coalesce(max(" +
                       s::QuoteIdentifier(s::kNumber) + "), 0) + 1, false) from info",
                   {std::string(s::kNumber)});
    // Made after the moved rows: they are news to no program.
    server.AnnounceChanges();
    transaction.Commit();
    result.records = rows;
    return result;
}

}  // namespace tools
