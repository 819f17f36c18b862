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

std::string SearchStatement(std::string_view column) {
    return "select * from info where " + QuoteIdentifier(column) + " like ?";
}

std::string SearchPattern(std::string_view keyword) {
    return "%" + std::string(keyword) + "%";
}

namespace {

template <std::size_t N>
std::string Join(const std::array<InfoColumn, N>& columns, std::string_view suffix) {
    std::string out;
    for (InfoColumn c : columns) {
        if (!out.empty()) out += ',';
        out.append(kInfoColumns[c]).append(suffix);
    }
    return out;
}

std::string WhereNumber() { return std::string(" where ").append(kNumber).append("=?"); }

}  // namespace

std::string InsertRecordStatement() {
    std::string placeholders;
    for (std::size_t i = 0; i < kInsertColumns.size(); ++i) placeholders += i ? ",?" : "?";
    return "insert into info(" + Join(kInsertColumns, "") + ") values(" + placeholders + ")";
}

std::string UpdateRecordStatement() { return "update info set " + Join(kUpdateColumns, "=?") + WhereNumber(); }

std::string DeleteRecordStatement() { return "delete from info" + WhereNumber(); }

std::string SelectRecordStatement() { return "select * from info" + WhereNumber(); }

}  // namespace db::schema
