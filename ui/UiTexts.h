#pragma once
// The texts the shared window kit shows, in one place.
#include <QString>

namespace ui::texts {

inline const QString kApplicationTitle = QStringLiteral("客户信息管理系统");
// A whole number that does not convert, as every conversion reports it.
inline QString NotAnInteger(const QString& value) { return QStringLiteral("'%1' is not a valid integer value").arg(value); }
// A column the program needs is missing from the customer table.
inline QString MissingColumn(const QString& column) {
    return QStringLiteral("数据表 info 中没有字段“%1”,无法读取或保存记录.").arg(column);
}

}  // namespace ui::texts
