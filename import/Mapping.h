#pragma once
// Which column of the file goes into which column of a record. 编号 is never
// a target: the engine assigns it.
#include <QString>
#include <QStringList>
#include <vector>

namespace importing {

inline constexpr int kIgnored = -1;

// Per column of the file, the record column (db::schema::InfoColumn) it fills,
// or kIgnored.
using Mapping = std::vector<int>;

// The record columns a file's column can go into, in the record's order
// (姓名 to 备注).
std::vector<int> targetColumns();
// A record column's name as the user reads it.
QString columnTitle(int column);

// A mapping from the names in the header: Chinese names and the common
// English ones (姓名/Name, 手机/Mobile, 电话/Phone/Tel, 邮箱/E-mail, ...),
// without regard to case, blanks and punctuation. Each record column is
// taken by the first header that names it; 编号/ID columns are ignored.
Mapping guessMapping(const QStringList& header);

bool maps(const Mapping& mapping, int column);

}  // namespace importing
