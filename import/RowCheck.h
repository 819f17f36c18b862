#pragma once
// A row of the file made into a record by the mapping, under the rules the
// editor keeps when a record is typed: a name; digits alone in 电话, 手机
// and 邮编; digits and a small "x" in 身份证; the balance a whole 32-bit
// number; a date where a column is mapped to a date and holds one; and
// every text something code page 936 can hold. A row that breaks a rule is
// described, never mended.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/CustomerRecord.h"
#include "import/Cp936Forms.h"
#include "import/Mapping.h"
#include "import/RowSource.h"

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

    // Readies check(ByteRow) for cells given as bytes of `charset`; false
    // when there is no way from those bytes.
    bool readBytesOf(const QByteArray& charset) { return forms_.readBytesOf(charset); }
    // The same check over the cells' bytes, when every cell is plain enough
    // to be judged as bytes; false when the row is to be decoded and checked
    // as texts instead (`out` is then to be filled again).
    bool check(const ByteRow& cells, CheckedRow& out);

private:
    QString unencodable(const QString& text);

    Mapping mapping_;
    std::string today_;
    const db::DateTimeFormats* formats_;
    Cp936Forms forms_;
    std::vector<const QString*> byColumn_;
    std::vector<std::string_view> bytesByColumn_;
    std::vector<bool> givenByColumn_;
    std::string bytes_;  // a cell's bytes, its storage kept from row to row
};

}  // namespace importing
