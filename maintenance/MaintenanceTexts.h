/*
 * Holds the Chinese wording of the SQL editor, the backup and clear-all commands and the password
 * panel as shared constants, with small functions for messages that carry a number or a reason.
 * Some entries do more than inform: the copy suffixes become part of file names, and the statement
 * templates go into the memo as SQL to run. Changing those changes behaviour, not just wording.
 */
#pragma once
// Every text the maintenance commands show, in one place.
#include <QString>

namespace maintenance::texts {

// The SQL editor.
inline const QString kRunCaption = QStringLiteral("执行");
inline const QString kInsertCaption = QStringLiteral("←插入");
inline const QString kHideCaption = QStringLiteral("隐藏");
inline const QString kStartStatement = QStringLiteral("select * from [info]");
inline const QString kSelectEntry = QStringLiteral("查询语句");
inline const QString kLikeEntry = QStringLiteral("模糊查询语句");
inline const QString kDeleteEntry = QStringLiteral("删除语句");
// On a shared database SqlPanel::useTemplate turns every bracket into a double quote, so [表]
// becomes "表"; brackets in a template can therefore only enclose names.
inline const QString kSelectTemplate = QStringLiteral("select * from [表]");
inline const QString kLikeTemplate = QStringLiteral("Select * from [表] where [字段] like '%关键字%'");
inline const QString kDeleteTemplate = QStringLiteral("delete from [表] where [编号]=");
inline const QString kStatementFailed = QStringLiteral("请确认你的SQL语句是否正确！");
inline const QString kTransactionRefused =
    QStringLiteral("SQL编辑器中的每条语句都单独执行,不支持事务语句(begin、savepoint 等),该事务已撤销.");
inline const QString kMemoName = QStringLiteral("SQL语句");
inline const QString kSeveralStatementsRefused =
    QStringLiteral("SQL编辑器一次只执行一条语句,这段文字中有多条语句,一条也没有执行.请逐条执行.");
inline const QString kRunningCaption = QStringLiteral("SQL编辑器");
inline const QString kRunningLabel = QStringLiteral("正在执行SQL语句，请稍候……");
inline const QString kCancelCaption = QStringLiteral("取消");
inline const QString kResultName = QStringLiteral("SQL语句的结果");
inline QString ResultRows(int rows) { return QStringLiteral("查询结果共%1行。").arg(rows); }
// `rows` is the number of rows kept in the grid, not how many the statement would have returned.
inline QString ResultCut(int rows) {
    return QStringLiteral("查询结果太多,只显示了前%1行,其余的行没有显示。").arg(rows);
}
inline QString RowsTouched(long long rows) { return QStringLiteral("语句执行成功,影响了%1行。").arg(rows); }
inline QString PasteTooLong(int limit) {
    return QStringLiteral("粘贴的文本过长：SQL编辑器最多容纳%1个字符，本次粘贴未执行。").arg(limit);
}

// Backup and clear-all.
inline const QString kBackupSuffix = QStringLiteral(".db");
// BackupCommands::copyPath puts a later copy's number before the last dot; without an extension
// here it would land at the very end.
inline const QString kClearAllSuffix = QStringLiteral("DelAllInfo.dat");
inline const QString kBackupDone = QStringLiteral("备份数据库,成功!");
inline const QString kBackupFailed = QStringLiteral("备份数据库,失败!");
// The reason is appended, not passed through arg(), so a percent sign in it stays as it is.
inline QString ClearAllCopyFailed(const QString& reason) {
    return QStringLiteral("无法先备份数据库,没有删除任何记录:") + reason;
}
inline const QString kClearAllCaption = QStringLiteral("警告");
inline const QString kClearAllQuestion = QStringLiteral("您真的清空数据库所有数据库吗,本次操作将不可恢复!");
inline QString ElapsedReport(quint32 milliseconds) {
    return QStringLiteral("耗时") + QString::number(milliseconds) + QStringLiteral("毫秒(ms)");
}

// The password panel.
inline const QString kPasswordTitle = QStringLiteral("设置密码");
inline const QString kCloseCaption = QStringLiteral("X");
inline const QString kPasswordLabel = QStringLiteral("密码:");
inline const QString kConfirmLabel = QStringLiteral("确认密码:");
inline const QString kConfirmCaption = QStringLiteral("确定");
inline const QString kPasswordMissing = QStringLiteral("请输入密码...");
inline const QString kPasswordsDiffer = QStringLiteral("注意:两次密码不一致...");
inline const QString kPasswordChanged = QStringLiteral("密码修改成功...");
// The limit counts GBK bytes, not characters: six Chinese characters take 12, six ASCII letters
// take 6.
inline QString PasswordTooLong(int maxBytes) {
    return QStringLiteral("密码太长:最多%1个字节(一个汉字占两个字节),请改短一些...").arg(maxBytes);
}
inline const QString kPasswordNotStorable =
    QStringLiteral("密码中含有无法保存的字符,请改用其他字符...");

}  // namespace maintenance::texts
