/*
 * Builds one set of sample rows in two encodings, writes the UTF-8 side out as import files, and
 * inserts the GBK side directly into a database. Both insert loops leave the batching to one
 * helper, which passes their callback the SQL, a first row and a row count; the path decides
 * between SQLite and PostgreSQL. Each loop wraps its whole run in one transaction and aborts the
 * process when an insert or the commit fails. Rows are thirteen cells wide throughout, in the
 * order of the header.
 */
#include "bench/ImportRows.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <QString>
#include <cstdlib>
#include <fstream>

#include "bench/BareLoop.h"
#include "db/Schema.h"
#include "db/SharedDatabase.h"
#include "db/postgres/PgConnection.h"
#include "text/Gbk.h"
#include "tools/SampleData.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

const char* const kHeader[] = {"姓名", "性别", "身份证", "余额", "加入时间", "编辑时间", "电话",
                               "手机", "QQ", "邮箱", "地址", "邮编", "备注"};

// Quotes a value only if it holds a comma, quote or line break, doubling inner quotes: a"b becomes
// "a""b".
std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

ImportRows MakeImportRows(int count) {
    ImportRows rows;
    // The fixed seed makes runs repeatable; count only decides where the sequence stops.
    tools::SampleGenerator generator(7);
    tools::SampleRecord r;
    for (int i = 0; i < count; ++i) {
        generator.Next(r);
        std::vector<std::string> g = {r.name, r.sex, r.card, std::to_string(r.balance), r.joinDate, r.editDate,
                                      r.tel, r.mobile, r.qq, r.email, r.address, r.postcode, r.remark};
        std::vector<std::string> u;
        // The UTF-8 copy is decoded from the GBK cells, so it has to be made before g is moved
        // away.
        for (const auto& field : g) u.push_back(text::fromGbk(field).toStdString());
        rows.gbk.push_back(std::move(g));
        rows.utf8.push_back(std::move(u));
    }
    return rows;
}

void WriteCsv(const fs::path& path, const ImportRows& rows) {
    // Binary mode keeps the explicit CRLF endings from being translated again on platforms that do
    // so.
    std::ofstream out(path, std::ios::binary);
    for (std::size_t c = 0; c < 13; ++c) out << (c ? "," : "") << kHeader[c];
    out << "\r\n";
    for (const auto& row : rows.utf8) {
        for (std::size_t c = 0; c < row.size(); ++c) out << (c ? "," : "") << CsvField(row[c]);
        out << "\r\n";
    }
}

void WriteXlsx(const fs::path& path, const ImportRows& rows, bool inlineStrings) {
    lxw_workbook_options options{};
    // Constant-memory mode flushes each row as the next begins, so cells must be written in row
    // order, as the loops below do.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (lxw_col_t c = 0; c < 13; ++c) worksheet_write_string(sheet, 0, c, kHeader[c], nullptr);
    lxw_row_t r = 1;
    for (const auto& row : rows.utf8) {
        for (lxw_col_t c = 0; c < 13; ++c) {
            // The balance goes in as a numeric cell; stod would throw on text that is not a
            // number.
            if (c == 3) worksheet_write_number(sheet, r, c, std::stod(row[c]), nullptr);
            else worksheet_write_string(sheet, r, c, row[c].c_str(), nullptr);
        }
        ++r;
    }
    workbook_close(workbook);
}

namespace {

// The program's insert statement for `count` records at once.
std::string InsertStatement(std::size_t count) {
    std::string sql = db::schema::InsertRecordStatement();
    // Repeats the last parenthesised group, so the statement must end with its values group: (?,?)
    // for three rows becomes (?,?),(?,?),(?,?).
    const std::string group = sql.substr(sql.rfind('('));
    for (std::size_t i = 1; i < count; ++i) sql += "," + group;
    return sql;
}

// Hands the rows on `per` to a statement, the rest in a last one:
// run(statement, first row, rows) with the statement for that many rows.
template <class Run>
void InStatements(const ImportRows& rows, int rowsPerStatement, Run run) {
    // Needs at least 1 row per statement, or r would never advance. With 150 rows by 64, run gets
    // rows 0 and 64 in full batches, then 22 from row 128; with no rows it is not called.
    const std::size_t total = rows.gbk.size(), per = static_cast<std::size_t>(rowsPerStatement);
    const std::string full = InsertStatement(per);
    std::size_t r = 0;
    for (; r + per <= total; r += per) run(full, r, per);
    if (r < total) run(InsertStatement(total - r), r, total - r);
}

void FileLoop(const std::string& path, const ImportRows& rows, int rowsPerStatement) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, kProgramOpenFlags, nullptr);
    sqlite3_exec(db, "begin immediate transaction", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::size_t prepared = 0;  // rows of the prepared statement
    InStatements(rows, rowsPerStatement, [&](const std::string& sql, std::size_t from, std::size_t count) {
        // Prepares again only when the batch size changes, which happens at most for the first
        // batch and a shorter last one. Finalizing the initial null is harmless.
        if (count != prepared) {
            sqlite3_finalize(stmt);
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) std::abort();
            prepared = count;
        }
        // Parameters count from 1 and run on across rows, so the second row starts at 14.
        int index = 1;
        for (std::size_t r = from; r < from + count; ++r) {
            // SQLITE_STATIC makes SQLite borrow the bytes, which rows keeps alive and unchanged
            // through the step.
            for (const std::string& cell : rows.gbk[r])
                sqlite3_bind_text(stmt, index++, cell.data(), static_cast<int>(cell.size()), SQLITE_STATIC);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
        // A stepped statement must be reset before its parameters can be bound again.
        sqlite3_reset(stmt);
    });
    // Closing would report busy while a statement is still open.
    sqlite3_finalize(stmt);
    if (sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    sqlite3_close(db);
}

// On the server, on the program's own kind of connection, the values as
// texts: `preparedOnce`, parsed once for all the statements of its size, as
// the program sends a statement it runs again; otherwise each statement
// unnamed, parsed and planned with each run.
void ServerLoop(const std::string& uri, const ImportRows& rows, int rowsPerStatement, bool preparedOnce) {
    db::postgres::PgConnection connection(uri);
    PGconn* conn = connection.Handle();
    const auto check = [](PGresult* result) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK) std::abort();
        PQclear(result);
    };
    check(PQexec(conn, "begin"));
    std::string numbered;
    std::size_t written = 0;  // rows of the statement in `numbered`
    std::vector<const char*> values;
    InStatements(rows, rowsPerStatement, [&](const std::string& sql, std::size_t from, std::size_t count) {
        if (count != written) {
            numbered = db::postgres::NumberPlaceholders(sql);
            written = count;
            // Preparing under the empty name replaces the previous unnamed statement, so a shorter
            // last batch needs no deallocation.
            if (preparedOnce) check(PQprepare(conn, "", numbered.c_str(), 0, nullptr));
        }
        values.clear();
        for (std::size_t r = from; r < from + count; ++r) {
            // Only pointers are collected; the strings stay in rows. A 64-row batch passes 832
            // values.
            for (const std::string& cell : rows.gbk[r]) values.push_back(cell.c_str());
        }
        const int n = static_cast<int>(values.size());
        check(preparedOnce ? PQexecPrepared(conn, "", n, values.data(), nullptr, nullptr, 0)
                           : PQexecParams(conn, numbered.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0));
    });
    check(PQexec(conn, "commit"));
}

}  // namespace

void BareInsertLoop(const std::string& path, const ImportRows& rows, int rowsPerStatement, bool parsedEachTimeOnServer) {
    // The flag is inverted for the server loop and has no effect on a file.
    if (db::IsSharedDatabaseName(path))
        ServerLoop(path, rows, rowsPerStatement, !parsedEachTimeOnServer);
    else
        FileLoop(path, rows, rowsPerStatement);
}

}  // namespace bench
