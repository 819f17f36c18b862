/*
 * Supplies the fixed captions, prompts and accessible names that MainWindow hands to its widgets,
 * menus and dialogs; the publisher notice is a function because its host comes from the settings
 * at run time.
 */
#pragma once
// Every text the main window shows, in one place.
#include <QString>

namespace app::texts {

// Ends in "V" because start() appends the version field's text: "1.5.20091207" gives "…系统
// V1.5.20091207".
inline const QString kCaptionPrefix = QStringLiteral("客户信息管理系统 V");
// Eight glyphs at 29 px take about 232 of the banner label's 240 px; a ninth would not fit.
inline const QString kBannerTitle = QStringLiteral("客户信息管理系统");
inline QString PublisherNotice(const QString& host) { return QStringLiteral("官方网站 ") + host; }

// The search strip; the blanks of the label put its second word between the boxes.
inline const QString kSearchLabel =
    QStringLiteral("查询选项") + QString(18, QLatin1Char(' ')) + QStringLiteral("请输入搜索关键词");
// Fills the column box only when no column is remembered from the last run.
inline const QString kDefaultSearchColumn = QStringLiteral("姓名");
// This and kKeywordBoxName repeat the words of kSearchLabel for screen readers, so change them
// together.
inline const QString kColumnBoxName = QStringLiteral("查询选项");
inline const QString kKeywordBoxName = QStringLiteral("请输入搜索关键词");
inline const QString kGridName = QStringLiteral("客户记录");
inline const QString kSearch = QStringLiteral("查询");
inline const QString kRefresh = QStringLiteral("刷新");
inline const QString kArrange = QStringLiteral("排列");
inline const QString kFirst = QStringLiteral("第一条");
inline const QString kLast = QStringLiteral("最后一条");
inline const QString kPrevious = QStringLiteral("上一条");
inline const QString kNext = QStringLiteral("下一条");
// Passed to makeButton for "+"; the button's accessible name and popup entry use kAddRecord.
inline const QString kNewRecordHint = QStringLiteral("添加新记录");
inline const QString kAddRecord = QStringLiteral("添加记录");
inline const QString kDeleteHint = QStringLiteral("删除记录");

// The menus.
inline const QString kMainMenu = QStringLiteral("菜  单");
inline const QString kSetPassword = QStringLiteral("设置密码");
inline const QString kExportWorkbook = QStringLiteral("导出为Excel文件");
// Triggers close(), so kCloseQuestion still comes first.
inline const QString kQuit = QStringLiteral("退  出");
inline const QString kDatabaseMenu = QStringLiteral("数 据 库");
inline const QString kSqlEditor = QStringLiteral("SQL编辑器");
inline const QString kBackUp = QStringLiteral("备份数据库");
inline const QString kClearAll = QStringLiteral("清空数据库所有信息");
inline const QString kToolsMenu = QStringLiteral("辅助工具");
inline const QString kCalculator = QStringLiteral("计算器");
inline const QString kAboutMenu = QStringLiteral("关于我们");
inline const QString kPublisherPage = QStringLiteral("官方网站");
inline const QString kPartnerPage = QStringLiteral("Morvane");

// Start-up and closing.
inline const QString kPasswordCaption = QStringLiteral("请输入管理密码");
// Shared by the management and server password prompts; their captions tell them apart.
inline const QString kPasswordLabel = QStringLiteral("PassWord:");
inline const QString kServerPasswordCaption = QStringLiteral("请输入数据库服务器密码");
inline const QString kCloseCaption = QStringLiteral("提示");
inline const QString kCloseQuestion = QStringLiteral("真的要退出本系统吗？");

}  // namespace app::texts
