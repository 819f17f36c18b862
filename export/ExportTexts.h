/*
 * Inline constants give both exports one shared copy of each text. Dialog and message texts go to
 * Qt as they are, while cardBytes turns the card labels and the footer brand into code page 936
 * bytes, so those must stay within its characters.
 */
#pragma once
// Every text the two exports show or write, in one place.
#include <QString>

namespace exporting::texts {

// No dot here: the save dialog takes it as a bare suffix, whereas kCardSuffix is appended to a
// name and brings its own.
inline const QString kDefaultSuffix = QStringLiteral("txt");

// The workbook.
inline const QString kProposedWorkbookName = QStringLiteral("db.xls");
inline const QString kSavedCaption = QStringLiteral("恭喜");
inline const QString kSaved = QStringLiteral("保存成功!");
// Shown when the writer library returns no workbook or no sheet.
inline const QString kNoWriterCaption = QStringLiteral("Microsoft   Excel");
inline const QString kNoWriter = QStringLiteral("系统没有安装Microsoft   Excel");
inline const QString kProgressTitle = QStringLiteral("导出为Excel文件");
inline const QString kProgressLabel = QStringLiteral("正在导出...");
inline const QString kProgressCancel = QStringLiteral("取消");

// Both exports.
inline const QString kExportFailed = QStringLiteral("文件导出失败！");
// The chosen name is the open database, its journal or the lock file.
inline QString ownFileRefused(const QString& path) {
    return QStringLiteral("%1 是本程序正在使用的文件(数据库或锁文件),不能被覆盖,什么也没有写入。请另选一个文件名。").arg(path);
}

// The record card.
inline const QString kCardSuffix = QStringLiteral(".txt");
// The stored value follows a label directly, so number 12 gives "编号:12".
inline const QString kNumberLabel = QStringLiteral("编号:");
inline const QString kNameLabel = QStringLiteral("姓名:");
inline const QString kSexLabel = QStringLiteral("性别:");
inline const QString kCardLabel = QStringLiteral("身份证:");
inline const QString kBalanceLabel = QStringLiteral("余额:");
inline const QString kJoinDateLabel = QStringLiteral("录入时间:");
inline const QString kEditDateLabel = QStringLiteral("编辑时间:");
inline const QString kAddressLabel = QStringLiteral("地址:");
inline const QString kTelLabel = QStringLiteral("电话:");
inline const QString kMobileLabel = QStringLiteral("手机:");
inline const QString kPostcodeLabel = QStringLiteral("邮编:");
// The value here may run over several lines.
inline const QString kRemarkLabel = QStringLiteral("备注:");
inline const QString kFooterBrand = QStringLiteral("Tavrel");

}  // namespace exporting::texts
