/*
 * Turns a file's header row into a mapping from its columns to record columns. Each header is
 * normalized and looked up in one table of spellings, whose keys went through the same
 * normalization, so both sides of the comparison have one form. What the table does not know, or
 * what names a column already taken, stays kIgnored. The other functions list the possible
 * targets, give a column's title and ask whether a mapping fills a column.
 */
#include "import/Mapping.h"

#include <QHash>

#include "db/Schema.h"
#include "text/Gbk.h"

namespace importing {

namespace s = db::schema;

namespace {

// Lower case, without blanks, underscores, hyphens, dots and colons of
// either width: "E-mail" and "email", "手机号码：" and "手机号码" are one name.
QString normalized(const QString& name) {
    // Asterisks and U+FEFF are dropped too, so a header such as "*姓名" or one behind a byte order
    // mark still matches. A name made of such characters alone becomes empty and finds nothing.
    QString out;
    for (const QChar c : name.toLower()) {
        if (c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
            c == QLatin1Char(':') || c == QChar(0xFF1A) || c == QLatin1Char('*') || c == QChar(0xFEFF))
            continue;
        out += c;
    }
    return out;
}

const QHash<QString, int>& knownNames() {
    // Built on the first call and shared afterwards; the initialization of a local static is
    // thread-safe, and the table is only read from then on.
    static const QHash<QString, int> names = [] {
        QHash<QString, int> n;
        const auto add = [&n](int column, std::initializer_list<const char16_t*> spellings) {
            // An insert replaces an equal key, so a spelling listed under two columns would belong
            // to the later one.
            for (const char16_t* spelling : spellings) n.insert(normalized(QString::fromUtf16(spelling)), column);
        };
        add(s::kNameColumn, {u"姓名", u"名字", u"客户", u"客户名", u"客户名称", u"客户姓名", u"联系人", u"name",
                             u"fullname", u"customer", u"customername", u"contact", u"displayname"});
        add(s::kSexColumn, {u"性别", u"sex", u"gender"});
        add(s::kCardColumn, {u"身份证", u"身份证号", u"身份证号码", u"证件号", u"证件号码", u"idcard",
                             u"idcardnumber", u"idnumber", u"idno", u"identitycard"});
        add(s::kBalanceColumn, {u"余额", u"金额", u"账户余额", u"balance", u"amount"});
        add(s::kJoinDateColumn, {u"加入时间", u"收录时间", u"录入时间", u"加入日期", u"创建时间", u"创建日期",
                                 u"joined", u"joindate", u"created", u"createdate", u"since"});
        add(s::kEditDateColumn, {u"编辑时间", u"修改时间", u"更新时间", u"修改日期", u"edited", u"editdate",
                                 u"modified", u"updated", u"lastmodified"});
        add(s::kTelColumn, {u"电话", u"电话号码", u"座机", u"固定电话", u"联系电话", u"办公电话", u"住宅电话",
                            u"phone", u"tel", u"telephone", u"homephone", u"workphone", u"businessphone",
                            u"phonenumber"});
        add(s::kMobileColumn, {u"手机", u"手机号", u"手机号码", u"移动电话", u"mobile", u"mobilephone", u"cell",
                               u"cellphone", u"mobilenumber"});
        add(s::kQQColumn, {u"qq", u"qq号", u"qq号码"});
        add(s::kEmailColumn, {u"邮箱", u"电子邮件", u"电子邮箱", u"邮件", u"email", u"emailaddress", u"mail"});
        add(s::kAddressColumn, {u"地址", u"住址", u"联系地址", u"通信地址", u"家庭地址", u"address", u"addr",
                                u"street", u"homeaddress"});
        add(s::kPostcodeColumn, {u"邮编", u"邮政编码", u"postcode", u"zip", u"zipcode", u"postalcode"});
        add(s::kRemarkColumn, {u"备注", u"说明", u"附注", u"note", u"notes", u"remark", u"remarks", u"comment",
                               u"comments", u"memo"});
        return n;
    }();
    return names;
}

}  // namespace

std::vector<int> targetColumns() {
    std::vector<int> columns;
    for (int c = s::kNameColumn; c < s::kInfoColumnCount; ++c) columns.push_back(c);
    return columns;
}

QString columnTitle(int column) {
    // Needs a real record column: kIgnored (-1) would become a huge index in the cast.
    return text::fromGbk(s::kInfoColumns.at(static_cast<std::size_t>(column)));
}

Mapping guessMapping(const QStringList& header) {
    // For the headers 姓名, 编号, E-mail, Email the result is name, kIgnored, email, kIgnored: 编号 is
    // not in the table, and the second mail column finds its target taken.
    Mapping mapping(static_cast<std::size_t>(header.size()), kIgnored);
    std::vector<bool> taken(s::kInfoColumnCount, false);
    for (qsizetype i = 0; i < header.size(); ++i) {
        const auto found = knownNames().constFind(normalized(header.at(i)));
        if (found == knownNames().constEnd() || taken[static_cast<std::size_t>(*found)]) continue;
        taken[static_cast<std::size_t>(*found)] = true;
        mapping[static_cast<std::size_t>(i)] = *found;
    }
    return mapping;
}

bool maps(const Mapping& mapping, int column) {
    for (int target : mapping) {
        if (target == column) return true;
    }
    return false;
}

}  // namespace importing
