#include "db/Schema.h"

namespace db::schema {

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

std::string SearchPattern(std::string_view keyword) {
    std::string pattern;
    pattern.reserve(keyword.size() + 2);
    pattern += '%';
    pattern += keyword;
    pattern += '%';
    return pattern;
}

namespace {
std::string Join(std::initializer_list<std::string_view> columns, std::string_view suffix) {
    std::string out;
    for (auto c : columns) {
        if (!out.empty()) out += ',';
        out += c;
        out += suffix;
    }
    return out;
}
}  // namespace

std::string InsertRecordStatement() {
    std::string sql = "insert into info(";
    sql += Join({kName, kSex, kCard, kBalance, kPostcode, kTel, kMobile, kAddress, kRemark, kEditDate, kJoinDate,
                 kQQ, kEmail},
                "");
    sql += ") values(?,?,?,?,?,?,?,?,?,?,?,?,?)";
    return sql;
}

std::string UpdateRecordStatement() {
    std::string sql = "update info set ";
    sql += Join({kName, kSex, kCard, kBalance, kPostcode, kTel, kQQ, kEmail, kMobile, kAddress, kRemark}, "=?");
    sql += " where ";
    sql += kNumber;
    sql += "=?";
    return sql;
}

std::string DeleteRecordStatement() {
    std::string sql = "delete from info where ";
    sql += kNumber;
    sql += "=?";
    return sql;
}

}  // namespace db::schema
