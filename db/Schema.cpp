/*
 * Builds the SQL text for the info table, with column names quoted into it and values left as
 * placeholders to bind. Column lists follow the shared column arrays, so parameters must be bound
 * in the order of those arrays, and an update takes the number for its where clause last.
 */
#include "db/Schema.h"

#include <algorithm>

namespace db::schema {

bool SameName(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A quote inside the name is doubled so that it cannot end the identifier: a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// Statements are built by appending to one string: GCC 12 at -O3 warns
// (-Wrestrict) on a literal + std::string chain, a false alarm of its own.
std::string SearchStatement(std::string_view column) {
    std::string sql = "select * from info where ";
    sql += QuoteIdentifier(column);
    sql += " like ?";
    return sql;
}

// An empty keyword gives %%, which matches any value except null.
std::string SearchPattern(std::string_view keyword) {
    std::string pattern;
    pattern.reserve(keyword.size() + 2);
    pattern += '%';
    pattern += keyword;
    pattern += '%';
    return pattern;
}

namespace {

// The suffix follows each name: with "=?" two columns A and B give "A"=?,"B"=?.
template <std::size_t N>
std::string Join(const std::array<InfoColumn, N>& columns, std::string_view suffix) {
    std::string out;
    for (InfoColumn c : columns) {
        if (!out.empty()) out += ',';
        // Quoted: on the server an unquoted QQ would name a column qq.
        out.append(QuoteIdentifier(kInfoColumns[c])).append(suffix);
    }
    return out;
}

std::string WhereNumber() { return std::string(" where ").append(QuoteIdentifier(kNumber)).append("=?"); }

}  // namespace

std::string InsertRecordStatement() {
    std::string sql = "insert into info(";
    sql += Join(kInsertColumns, "");
    sql += ") values(";
    // One placeholder per inserted column, so both lists stay equally long.
    for (std::size_t i = 0; i < kInsertColumns.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    return sql;
}

std::string UpdateRecordStatement() {
    std::string sql = "update info set ";
    sql += Join(kUpdateColumns, "=?");
    sql += WhereNumber();
    return sql;
}

std::string DeleteRecordStatement() {
    std::string sql = "delete from info";
    sql += WhereNumber();
    return sql;
}

std::string SelectRecordStatement() {
    std::string sql = "select * from info";
    sql += WhereNumber();
    return sql;
}

}  // namespace db::schema
