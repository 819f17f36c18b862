#pragma once
// Texts the launcher shows while it prepares the data folder.
#include <QString>

namespace desktop::texts {

// Another launcher is preparing the same data folder and its window is open.
inline QString firstRunElsewhere(const QString& folder) {
    return QStringLiteral("另一个启动程序正在数据文件夹 %1 中建立数据库,它的窗口还开着。"
                          "请在那个窗口中设置管理密码;本启动程序现在退出。")
        .arg(folder);
}

// db.db is an empty file (a failed copy, a full disk): kept aside, then the
// first run is offered.
inline QString emptyDatabaseKept(const QString& folder, const QString& keptName) {
    return QStringLiteral("数据文件夹 %1 中的 db.db 是一个空文件(0 字节),里面没有任何数据,"
                          "可能是复制失败或磁盘已满时留下的。\n"
                          "它已改名为 %2 留在原处。接下来请设置管理密码,建立新的数据库。")
        .arg(folder, keptName);
}

inline QString cannotKeepEmptyDatabase(const QString& file, const QString& reason) {
    return QStringLiteral("db.db 是一个空文件,但无法把它改名保留 %1:%2").arg(file, reason);
}

// The first run's choice of database could not be written down.
inline QString cannotRememberChoice(const QString& file, const QString& reason) {
    return QStringLiteral("无法保存数据库的选择 %1:%2").arg(file, reason);
}

}  // namespace desktop::texts
