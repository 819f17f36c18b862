#pragma once
// Every text the two exports show or write, in one place.
#include <QString>

namespace exporting::texts {

inline QString DefaultSuffix() { return QStringLiteral("txt"); }

// The workbook.
inline QString ProposedWorkbookName() { return QStringLiteral("db.xls"); }
inline QString SavedCaption() { return QStringLiteral("恭喜"); }
inline QString Saved() { return QStringLiteral("保存成功!"); }
inline QString NoWriterCaption() { return QStringLiteral("Microsoft   Excel"); }
inline QString NoWriter() { return QStringLiteral("系统没有安装Microsoft   Excel"); }
inline QString ProgressTitle() { return QStringLiteral("导出为Excel文件"); }
inline QString ProgressLabel() { return QStringLiteral("正在导出..."); }
inline QString ProgressCancel() { return QStringLiteral("取消"); }

// Both exports.
inline QString ExportFailed() { return QStringLiteral("文件导出失败！"); }

// The record card.
inline QString CardSuffix() { return QStringLiteral(".txt"); }
inline QString NumberLabel() { return QStringLiteral("编号:"); }
inline QString NameLabel() { return QStringLiteral("姓名:"); }
inline QString SexLabel() { return QStringLiteral("性别:"); }
inline QString CardLabel() { return QStringLiteral("身份证:"); }
inline QString BalanceLabel() { return QStringLiteral("余额:"); }
inline QString JoinDateLabel() { return QStringLiteral("录入时间:"); }
inline QString EditDateLabel() { return QStringLiteral("编辑时间:"); }
inline QString AddressLabel() { return QStringLiteral("地址:"); }
inline QString TelLabel() { return QStringLiteral("电话:"); }
inline QString MobileLabel() { return QStringLiteral("手机:"); }
inline QString PostcodeLabel() { return QStringLiteral("邮编:"); }
inline QString RemarkLabel() { return QStringLiteral("备注:"); }
inline QString FooterBrand() { return QStringLiteral("Tavrel"); }

}  // namespace exporting::texts
