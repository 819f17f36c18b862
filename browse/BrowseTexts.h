#pragma once
// Every text the grid and the search show, in one place.
#include <QString>

namespace browse::texts {

inline QString RecordCount(int count) { return QStringLiteral("共有%1 条记录").arg(count); }
inline QString FoundCount(int count) { return QStringLiteral("共找到%1 条记录").arg(count); }
inline QString SelectedRecord(const QString& number) { return QStringLiteral("您选中了第%1条记录").arg(number); }
inline const QString kConnectionLost = QStringLiteral("与共享数据库服务器的连接中断了,正在重新连接…");
inline const QString kReconnected = QStringLiteral("已重新连接共享数据库服务器");
inline const QString kSearchRefused = QStringLiteral("请输入搜索关键词和选中要查询的表...");

}  // namespace browse::texts
