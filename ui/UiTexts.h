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
// The shared database's server could not be reached or dropped the
// connection: the command's transaction was not kept.
inline QString ConnectionLost(const QString& detail) {
    return QStringLiteral("与共享数据库服务器的连接中断了,本次操作没有写入任何内容;服务器恢复后下一次操作会重新连接。\n(%1)")
        .arg(detail);
}

}  // namespace ui::texts
