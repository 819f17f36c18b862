#pragma once
// Every text the maintenance commands show, in one place.
#include <QString>

namespace maintenance::texts {

// The SQL editor.
inline QString RunCaption() { return QStringLiteral("执行"); }
inline QString InsertCaption() { return QStringLiteral("←插入"); }
inline QString HideCaption() { return QStringLiteral("隐藏"); }
inline QString StartStatement() { return QStringLiteral("select * from [info]"); }
inline QString SelectEntry() { return QStringLiteral("查询语句"); }
inline QString LikeEntry() { return QStringLiteral("模糊查询语句"); }
inline QString DeleteEntry() { return QStringLiteral("删除语句"); }
inline QString SelectTemplate() { return QStringLiteral("select * from [表]"); }
inline QString LikeTemplate() { return QStringLiteral("Select * from [表] where [字段] like '%关键字%'"); }
inline QString DeleteTemplate() { return QStringLiteral("delete from [表] where [编号]="); }
inline QString StatementFailed() { return QStringLiteral("请确认你的SQL语句是否正确！"); }
inline QString TransactionRefused() {
    return QStringLiteral("SQL编辑器中的每条语句都单独执行,不支持事务语句(begin、savepoint 等),该事务已撤销.");
}
inline QString RunningCaption() { return QStringLiteral("SQL编辑器"); }
inline QString RunningLabel() { return QStringLiteral("正在执行SQL语句，请稍候……"); }
inline QString CancelCaption() { return QStringLiteral("取消"); }
inline QString PasteTooLong(int limit) {
    return QStringLiteral("粘贴的文本过长：SQL编辑器最多容纳%1个字符，本次粘贴未执行。").arg(limit);
}

// Backup and clear-all.
inline QString BackupSuffix() { return QStringLiteral(".db"); }
inline QString ClearAllSuffix() { return QStringLiteral("DelAllInfo.dat"); }
inline QString BackupDone() { return QStringLiteral("备份数据库,成功!"); }
inline QString BackupFailed() { return QStringLiteral("备份数据库,失败!"); }
inline QString ClearAllCopyFailed(const QString& reason) {
    return QStringLiteral("无法先备份数据库,没有删除任何记录:") + reason;
}
inline QString ClearAllCaption() { return QStringLiteral("警告"); }
inline QString ClearAllQuestion() { return QStringLiteral("您真的清空数据库所有数据库吗,本次操作将不可恢复!"); }
inline QString ElapsedReport(quint32 milliseconds) {
    return QStringLiteral("耗时") + QString::number(milliseconds) + QStringLiteral("毫秒(ms)");
}

// The password panel.
inline QString PasswordTitle() { return QStringLiteral("设置密码"); }
inline QString CloseCaption() { return QStringLiteral("X"); }
inline QString PasswordLabel() { return QStringLiteral("密码:"); }
inline QString ConfirmLabel() { return QStringLiteral("确认密码:"); }
inline QString ConfirmCaption() { return QStringLiteral("确定"); }
inline QString PasswordMissing() { return QStringLiteral("请输入密码..."); }
inline QString PasswordsDiffer() { return QStringLiteral("注意:两次密码不一致..."); }
inline QString PasswordChanged() { return QStringLiteral("密码修改成功..."); }
inline QString PasswordTooLong(int maxBytes) {
    return QStringLiteral("密码太长:最多%1个字节(一个汉字占两个字节),请改短一些...").arg(maxBytes);
}
inline QString PasswordNotStorable() {
    return QStringLiteral("密码中含有无法保存的字符,请改用其他字符...");
}

}  // namespace maintenance::texts
