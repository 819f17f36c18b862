/*
 * Holds the wording of the import as shared constants, from the file dialog to the lines that
 * ImportReport::text() puts together. Being inline, each constant is one object for the whole
 * program, and QStringLiteral lays its characters out at compile time. Texts with %1 or %2 are
 * templates: QString::arg fills them and returns a new string, so the constant stays as it is. The
 * report joins its lines with line breaks, so none of them carries its own.
 */
#pragma once
// Every text the import shows or prints, in one place: the preview window,
// the report (the same in the window and on the terminal) and the messages.
#include <QString>

namespace importing::texts {

// The menu entry and its windows.
inline const QString kImportEntry = QStringLiteral("导入客户…");
inline const QString kDialogTitle = QStringLiteral("导入客户");
// Qt reads this format: ";;" parts the entries, and the patterns stand in the brackets, parted by
// spaces. A translation may change the words but must keep both.
inline const QString kFileFilter = QStringLiteral("客户文件 (*.csv *.tsv *.txt *.xlsx *.vcf);;所有文件 (*)");
inline const QString kFileLabel = QStringLiteral("文件:");
inline const QString kCharsetLabel = QStringLiteral("字符集:");
inline const QString kSeparatorLabel = QStringLiteral("分隔符:");
inline const QString kSheetLabel = QStringLiteral("工作表:");
inline const QString kSeparatorComma = QStringLiteral("逗号 ,");
inline const QString kSeparatorSemicolon = QStringLiteral("分号 ;");
inline const QString kSeparatorTab = QStringLiteral("制表符");
inline const QString kCharsetUnsure =
    QStringLiteral("无法确定文件的字符集，请查看预览中的文字，必要时选择正确的字符集。");
inline const QString kMappingTitle = QStringLiteral("列的对应（编号由数据库自动分配，不导入）");
inline const QString kSourceColumn = QStringLiteral("文件中的列");
inline const QString kTargetColumn = QStringLiteral("导入到");
inline const QString kIgnoreColumn = QStringLiteral("（不导入）");
inline const QString kPreviewTitle = QStringLiteral("预览（前 %1 行）");
inline const QString kStatusColumn = QStringLiteral("检查");
inline const QString kRowColumn = QStringLiteral("行");
inline const QString kDuplicatesLabel = QStringLiteral("重复的客户:");
inline const QString kSkipDuplicates = QStringLiteral("跳过");
inline const QString kAddDuplicates = QStringLiteral("仍然添加");
inline const QString kProblemsLabel = QStringLiteral("不符合规则的行:");
inline const QString kSkipProblemRows = QStringLiteral("跳过该行");
// importRows keeps this promise by rolling the transaction back once a batch comes back stopped,
// even if earlier batches were already inserted.
inline const QString kStopOnProblem = QStringLiteral("停止导入（不导入任何记录）");
inline const QString kStartImport = QStringLiteral("导入");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kProgressLabel = QStringLiteral("正在导入...");
inline const QString kReportTitle = QStringLiteral("导入结果");
inline const QString kCopyReport = QStringLiteral("复制");
inline const QString kClose = QStringLiteral("关闭");
inline const QString kNoNameMapped = QStringLiteral("请指定哪一列是姓名。");

// Flags in the preview.
inline const QString kFlagOk = QStringLiteral("可导入");
inline const QString kFlagDuplicate = QStringLiteral("重复: %1");
inline const QString kFlagEmpty = QStringLiteral("空行");

// Why a row is refused, per column.
inline const QString kEmptyName = QStringLiteral("姓名为空");
inline const QString kNotDigits = QStringLiteral("只能是数字");
inline const QString kNotCard = QStringLiteral("只能是数字和小写字母x");
// The bounds are those of a signed 32-bit integer and are spelled out here, so a change to the
// accepted range has to be made in this text too.
inline const QString kNotBalance = QStringLiteral("不是-2147483648到2147483647之间的整数");
inline const QString kNotDate = QStringLiteral("不是日期");
inline const QString kUnencodable = QStringLiteral("含有无法保存的字符 %1");
inline const QString kProblemAt = QStringLiteral("%1: %2");  // column name, reason

// What a duplicate matches.
inline const QString kMatchCard = QStringLiteral("身份证");
inline const QString kMatchMobile = QStringLiteral("手机");
inline const QString kMatchNameTel = QStringLiteral("姓名和电话");
inline const QString kMatchExisting = QStringLiteral("与已有的记录相同");
inline const QString kMatchEarlierRow = QStringLiteral("与第 %1 行相同");

// The report.
inline const QString kReportCreated = QStringLiteral("新建: %1 条记录");
inline const QString kReportDuplicates = QStringLiteral("作为重复跳过: %1 行");
inline const QString kReportDuplicatesAdded = QStringLiteral("重复但仍然添加: %1 行");
inline const QString kReportRefused = QStringLiteral("拒绝: %1 行");
// Follows the skipped and the added duplicates alike, so it names neither. Rows 3, 7 and 12 give
// "3, 7, 12" for %1.
inline const QString kReportRowList = QStringLiteral("行号: %1");
// The row number is filled in first and the reasons second, so a "%1" inside a reason is not taken
// for a marker.
inline const QString kReportRefusedRow = QStringLiteral("第 %1 行: %2");
inline const QString kReportCancelled = QStringLiteral("导入已取消，数据库没有任何改变。");
// The row is the last one in the refused list, or 0 when that list is empty.
inline const QString kReportStopped = QStringLiteral("第 %1 行不符合规则，导入已停止，数据库没有任何改变。");
// %1 takes the import error's message, or the database's own after conversion from GBK.
inline const QString kReportFailed = QStringLiteral("导入失败，数据库没有任何改变: %1");

// Reading the file.
inline const QString kCannotOpen = QStringLiteral("无法打开文件 %1");
inline const QString kNotAWorkbook = QStringLiteral("文件不是xlsx工作簿。");
inline const QString kDamagedWorkbook = QStringLiteral("xlsx工作簿已损坏，无法读取。");
inline const QString kNoSuchSheet = QStringLiteral("工作簿中没有这个工作表。");
inline const QString kNoCards = QStringLiteral("文件中没有联系人名片。");
inline const QString kUnknownCharset = QStringLiteral("不认识的字符集 %1");

// Column headers of a contact file.
inline const QString kHeaderName = QStringLiteral("姓名");
inline const QString kHeaderTel = QStringLiteral("电话");
inline const QString kHeaderMobile = QStringLiteral("手机");
inline const QString kHeaderEmail = QStringLiteral("邮箱");
inline const QString kHeaderAddress = QStringLiteral("地址");
inline const QString kHeaderPostcode = QStringLiteral("邮编");
inline const QString kHeaderQQ = QStringLiteral("QQ");
inline const QString kHeaderRemark = QStringLiteral("备注");

}  // namespace importing::texts
