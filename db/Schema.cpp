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
    return "insert into info(" +
           Join({kName, kSex, kCard, kBalance, kPostcode, kTel, kMobile, kAddress, kRemark,
                 kEditDate, kJoinDate, kQQ, kEmail},
                "") +
           ") values(?,?,?,?,?,?,?,?,?,?,?,?,?)";
}

std::string UpdateRecordStatement() {
    return "update info set " +
           Join({kName, kSex, kCard, kBalance, kPostcode, kTel, kQQ, kEmail, kMobile, kAddress,
                 kRemark},
                "=?") +
           " where " + std::string(kNumber) + "=?";
}

std::string DeleteRecordStatement() {
    return "delete from info where " + std::string(kNumber) + "=?";
}

}  // namespace db::schema
