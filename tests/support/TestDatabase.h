#pragma once
// Small customer databases for tests, written with the SQLite C library so
// that what a test checks does not pass through the code under test.
#include <string>
#include <vector>

namespace testing_support {

// One record of `info` without its number; texts are code page 936 bytes.
struct Customer {
    std::string name, sex, card, balance, joinDate, editDate, tel, mobile, qq, email, address, postcode, remark;
};

// db.db-shaped file: `info` with the 14 columns and `passinfo` with row ID 0
// holding `digest`. `balanceType` is the declared type of the balance column.
void CreateDatabase(const std::string& path, const std::string& digest, const std::vector<Customer>& customers,
                    const std::string& balanceType = "integer");

// Runs SQL on the file with a separate connection; throws on failure.
void ExecSql(const std::string& path, const std::string& sql);
// The rows of a query as texts (null as "<null>"), each row's cells joined by "|".
std::vector<std::string> QueryRows(const std::string& path, const std::string& sql);

// Customers named from UTF-8 literals; `balance` in decimal.
Customer MakeCustomer(const char* utf8Name, long long balance, const char* utf8Sex = "男");

}  // namespace testing_support
