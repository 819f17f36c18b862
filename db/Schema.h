#pragma once
// The tables the program addresses and the statements it issues. Column names
// of `info` are code page 936 bytes, exactly as they stand in the table
// definition of db.db.
#include <array>
#include <string>
#include <string_view>

namespace db::schema {

inline constexpr std::string_view kDatabaseFile = "db.db";
inline constexpr std::string_view kDefaultExt = ".sqb";

inline constexpr std::string_view kInfo = "info";
inline constexpr std::string_view kPassInfo = "passinfo";
inline constexpr std::string_view kPasswords = "passwords";

// Columns of `info`, by position.
inline constexpr std::string_view kNumber = "\xB1\xE0\xBA\xC5";                  // 编号
inline constexpr std::string_view kName = "\xD0\xD5\xC3\xFB";                    // 姓名
inline constexpr std::string_view kSex = "\xD0\xD4\xB1\xF0";                     // 性别
inline constexpr std::string_view kCard = "\xC9\xED\xB7\xDD\xD6\xA4";            // 身份证
inline constexpr std::string_view kBalance = "\xD3\xE0\xB6\xEE";                 // 余额
inline constexpr std::string_view kJoinDate = "\xBC\xD3\xC8\xEB\xCA\xB1\xBC\xE4";  // 加入时间
inline constexpr std::string_view kEditDate = "\xB1\xE0\xBC\xAD\xCA\xB1\xBC\xE4";  // 编辑时间
inline constexpr std::string_view kTel = "\xB5\xE7\xBB\xB0";                     // 电话
inline constexpr std::string_view kMobile = "\xCA\xD6\xBB\xFA";                  // 手机
inline constexpr std::string_view kQQ = "QQ";
inline constexpr std::string_view kEmail = "\xD3\xCA\xCF\xE4";                   // 邮箱
inline constexpr std::string_view kAddress = "\xB5\xD8\xD6\xB7";                 // 地址
inline constexpr std::string_view kPostcode = "\xD3\xCA\xB1\xE0";                // 邮编
inline constexpr std::string_view kRemark = "\xB1\xB8\xD7\xA2";                  // 备注

inline constexpr std::array<std::string_view, 14> kInfoColumns = {
    kNumber, kName, kSex, kCard, kBalance, kJoinDate, kEditDate,
    kTel, kMobile, kQQ, kEmail, kAddress, kPostcode, kRemark};

// Positions in kInfoColumns.
enum InfoColumn : int {
    kNumberColumn, kNameColumn, kSexColumn, kCardColumn, kBalanceColumn, kJoinDateColumn, kEditDateColumn,
    kTelColumn, kMobileColumn, kQQColumn, kEmailColumn, kAddressColumn, kPostcodeColumn, kRemarkColumn,
};
inline constexpr int kInfoColumnCount = static_cast<int>(kInfoColumns.size());

// The columns the add writes, in the order of the insert's placeholders: both
// dates get the day's date.
inline constexpr std::array<InfoColumn, 13> kInsertColumns = {
    kNameColumn, kSexColumn, kCardColumn, kBalanceColumn, kPostcodeColumn, kTelColumn, kMobileColumn,
    kAddressColumn, kRemarkColumn, kEditDateColumn, kJoinDateColumn, kQQColumn, kEmailColumn};
// The columns a save writes, in the order of the update's placeholders; the
// record's number follows them. The dates are never changed after the add.
inline constexpr std::array<InfoColumn, 11> kUpdateColumns = {
    kNameColumn, kSexColumn, kCardColumn, kBalanceColumn, kPostcodeColumn, kTelColumn, kQQColumn,
    kEmailColumn, kMobileColumn, kAddressColumn, kRemarkColumn};

// Statements.
inline constexpr std::string_view kSelectPassword = "select * from passinfo where ID=0";
inline constexpr std::string_view kSelectAll = "select * from info";
inline constexpr std::string_view kClearAll = "delete from info";

// The chosen column written as a quoted identifier, the pattern bound as text.
std::string SearchStatement(std::string_view column);
// "%" + keyword + "%".
std::string SearchPattern(std::string_view keyword);
// A name in double quotes, a double quote inside it doubled.
std::string QuoteIdentifier(std::string_view name);
// Whether two names of a table or column are the same name, as the file's
// engine compares them: letters A to Z in either case, every other byte exact.
bool SameName(std::string_view a, std::string_view b);

// Insert of kInsertColumns, bound in that order.
std::string InsertRecordStatement();
// Update of kUpdateColumns, bound in that order, then the number (as an integer).
std::string UpdateRecordStatement();
// Delete of the row whose number is bound (as an integer).
std::string DeleteRecordStatement();
// All columns of the row whose number is bound (as an integer).
std::string SelectRecordStatement();
// Update of the stored password digest, bound as text, in the row with ID 0.
inline constexpr std::string_view kUpdatePassword = "update PassInfo set Passwords=? where ID=0";

}  // namespace db::schema
