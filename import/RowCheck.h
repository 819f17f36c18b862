#pragma once
// A row of the file made into a record by the mapping, under the rules the
// editor keeps when a record is typed: a name; digits alone in 电话, 手机
// and 邮编; digits and a small "x" in 身份证; the balance a whole 32-bit
// number; a date where a column is mapped to a date and holds one; and
// every text something code page 936 can hold. A row that breaks a rule is
// described, never mended.
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/CustomerRecord.h"
#include "import/Mapping.h"

namespace db {
class DateTimeFormats;
}

namespace importing {

struct Problem {
    int column;      // record column
    QString reason;  // one of the texts' reasons
    QString text() const;  // "身份证: 只能是数字和小写字母x"
};

struct CheckedRow {
    db::CustomerRecord record;  // 编号 null, every other column set
    std::vector<Problem> problems;
    bool empty = false;         // every cell of the row is empty: nothing to import
};

// Whether a text is a date as people and spreadsheets write them (2009-12-07,
// 2009/12/7, 2009.12.7, 2009年12月7日, or the desktop's short date).
bool isDateText(const QString& text, const db::DateTimeFormats* formats);

class RowChecker {
public:
    // `today` is the day's date as code page 936 bytes: the date columns get
    // it unless the file gives a date. `formats` may be null.
    RowChecker(Mapping mapping, std::string today, const db::DateTimeFormats* formats);

    void check(const QStringList& cells, CheckedRow& out);

private:
    bool encode(const QString& text, std::string& bytes);
    bool encodeWhole(const QString& text, std::string& bytes);
    QString unencodable(const QString& text);

    // Each character's code page 936 form, learnt from the converter the
    // first time the character comes (by its UTF-16 unit): a text of known
    // characters is encoded by table, with the converter's own results.
    std::uint16_t formOf(char16_t unit);

    Mapping mapping_;
    std::string today_;
    const db::DateTimeFormats* formats_;
    std::optional<QStringEncoder> encoder_;
    std::vector<std::uint16_t> forms_;
    std::vector<const QString*> byColumn_;
    std::string bytes_;  // a cell's bytes, its storage kept from row to row
};

}  // namespace importing
