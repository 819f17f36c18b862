#pragma once
// Every text the record editor shows, in one place.
#include <QString>

namespace editor::texts {
inline const QString kTitle = QStringLiteral("添加/编辑/删除");
inline const QString kClose = QStringLiteral("X");
inline const QString kNumber = QStringLiteral("编号:");
inline const QString kName = QStringLiteral("姓名:");
inline const QString kSex = QStringLiteral("性别:");
inline const QString kCard = QStringLiteral("身份证:");
// The blanks place "元" after the balance and after the amount.
inline const QString kBalance = QStringLiteral("余额:") + QString(18, QLatin1Char(' ')) + QStringLiteral("元") +
                         QString(19, QLatin1Char(' ')) + QStringLiteral("元");
inline const QString kDates = QStringLiteral("收录时间:") + QString(15, QLatin1Char(' ')) + QStringLiteral("编辑时间:");
inline const QString kTel = QStringLiteral("电话:");
inline const QString kMobile = QStringLiteral(" 手机:");
inline const QString kQQEmail = QStringLiteral("QQ:") + QString(18, QLatin1Char(' ')) + QStringLiteral("邮箱:");
inline const QString kAddress = QStringLiteral("地址:");
inline const QString kPostcode = QStringLiteral(" 邮编:");
inline const QString kRemark = QStringLiteral("备注:");
inline const QString kMale = QStringLiteral("男");
inline const QString kFemale = QStringLiteral("女");
inline const QString kChangedByOther = QStringLiteral("该记录已被其他用户修改");
inline const QString kDeletedByOther = QStringLiteral("该记录已被其他用户删除");
inline const QString kLoadStored = QStringLiteral("载入");
inline const QString kLoadStoredName = QStringLiteral("载入其他用户保存的内容");
inline const QString kAdd = QStringLiteral("添加");
inline const QString kEdit = QStringLiteral("编辑");
inline const QString kDelete = QStringLiteral("删除");
inline const QString kHelpers = QStringLiteral("辅助>");
inline const QString kExportText = QStringLiteral("导出文本文件");
inline const QString kChatHint = QStringLiteral("聊天/留言");
inline const QString kMailHint = QStringLiteral("发送邮件");
inline const QString kAmountName = QStringLiteral("金额");
inline const QString kAddAmountName = QStringLiteral("余额加上金额");
inline const QString kSubtractAmountName = QStringLiteral("余额减去金额");
inline const QString kAddAmountEmpty = QStringLiteral("添加余额不可为空.");
inline const QString kSubtractAmountEmpty = QStringLiteral("减去余额不可为空.");
inline const QString kNoQQ = QStringLiteral("没有QQ号码怎么聊天...");
inline const QString kNoEmail = QStringLiteral("没有邮箱地址...");
inline const QString kQQUnusable = QStringLiteral("QQ号码中有无法使用的字符");
inline const QString kEmailUnusable = QStringLiteral("邮箱地址中有无法使用的字符");
inline const QString kChatLink = QStringLiteral("tencent://message/?uin=");
inline const QString kMailLink = QStringLiteral("mailto:");

inline const QString kNameEmpty = QStringLiteral("姓名不能为空");
inline const QString kSexEmpty = QStringLiteral("性别不能为空");
inline const QString kBalanceEmpty = QStringLiteral("余额不能为空.");
inline const QString kCannotEdit = QStringLiteral("不可编辑");
inline const QString kCannotDelete = QStringLiteral("不可删除,请选中您要删除的记录.");
inline const QString kWarning = QStringLiteral("警告");
inline const QString kDeleteQuestion = QStringLiteral("您真的要删除编号为%1记录吗?");
inline const QString kUnsavable = QStringLiteral("%1中有无法保存的字符");
inline const QString kElapsed = QStringLiteral("耗时%1毫秒(ms)");
inline const QString kChangedElsewhere =
    QStringLiteral("该记录已在别处被修改或删除,本次操作没有保存任何内容.请刷新后重新载入该记录.");

// Field names as messages name them (the table of fields in EditorFields.h
// ties each to its column).
inline const QString kNumberField = QStringLiteral("编号");
inline const QString kNameField = QStringLiteral("姓名");
inline const QString kSexField = QStringLiteral("性别");
inline const QString kCardField = QStringLiteral("身份证");
inline const QString kBalanceField = QStringLiteral("余额");
inline const QString kJoinDateField = QStringLiteral("收录时间");
inline const QString kEditDateField = QStringLiteral("编辑时间");
inline const QString kTelField = QStringLiteral("电话");
inline const QString kMobileField = QStringLiteral("手机");
inline const QString kQQField = QStringLiteral("QQ");
inline const QString kEmailField = QStringLiteral("邮箱");
inline const QString kAddressField = QStringLiteral("地址");
inline const QString kPostcodeField = QStringLiteral("邮编");
inline const QString kRemarkField = QStringLiteral("备注");

// A save while another record is selected than the one the fields were
// loaded from: the save goes to the loaded record, never to the selected one.
inline QString saveLoadedRecordQuestion(const QString& loaded, const QString& selected) {
    return QStringLiteral("编辑框中显示的是编号为%1的记录,而现在选中的是编号为%2的记录.\n"
                          "要把编辑框中的内容保存到编号为%1的记录吗?")
        .arg(loaded, selected);
}
// A save of a new record's fields ("+") while a record is selected.
inline QString newRecordNotSaved(const QString& selected) {
    return QStringLiteral("编辑框中是一条新记录,不能保存到编号为%1的记录.请用\"添加\"保存它,或双击要编辑的记录.")
        .arg(selected);
}

// The hint of a field that shows only the beginning of a very long text.
inline QString TooLongToEdit(qsizetype characters) {
    return QStringLiteral("内容过长(共%1个字符)，这里只显示开头，不能直接修改；保存时原样保留。").arg(characters);
}

}  // namespace editor::texts
