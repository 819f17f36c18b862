#pragma once
// Helpers of the preparation tool's tests: a temporary folder, a read-only look
// into a database file, and the checks every generated customer must pass.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QDate>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "text/Gbk.h"

namespace tools_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::path(testing::TempDir()) / "cr-tools-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // Names in the folder, hidden ones included, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Rows of a result as the bytes SQLite holds; null as nothing.
using Row = std::vector<std::optional<std::string>>;

class Db {
public:
    explicit Db(const fs::path& path, bool writable = false) {
        const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            db_ = nullptr;
            throw std::runtime_error("cannot open " + path.string() + ": " + message);
        }
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    std::vector<Row> Query(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        std::vector<Row> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    row.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        return rows;
    }

    // The first column of the first row.
    std::string Value(const std::string& sql) {
        const auto rows = Query(sql);
        if (rows.empty() || rows[0].empty() || !rows[0][0]) throw std::runtime_error("no value: " + sql);
        return *rows[0][0];
    }

private:
    sqlite3* db_ = nullptr;
};

// The column names of `info`, spelled out as code page 936 bytes here rather
// than taken from the program's constants, so a wrong constant shows too.
inline const std::vector<std::string>& ExpectedInfoColumns() {
    static const std::vector<std::string> names = {
        "\xB1\xE0\xBA\xC5",                  // 编号
        "\xD0\xD5\xC3\xFB",                  // 姓名
        "\xD0\xD4\xB1\xF0",                  // 性别
        "\xC9\xED\xB7\xDD\xD6\xA4",          // 身份证
        "\xD3\xE0\xB6\xEE",                  // 余额
        "\xBC\xD3\xC8\xEB\xCA\xB1\xBC\xE4",  // 加入时间
        "\xB1\xE0\xBC\xAD\xCA\xB1\xBC\xE4",  // 编辑时间
        "\xB5\xE7\xBB\xB0",                  // 电话
        "\xCA\xD6\xBB\xFA",                  // 手机
        "QQ",
        "\xD3\xCA\xCF\xE4",                  // 邮箱
        "\xB5\xD8\xD6\xB7",                  // 地址
        "\xD3\xCA\xB1\xE0",                  // 邮编
        "\xB1\xB8\xD7\xA2",                  // 备注
    };
    return names;
}

inline const std::string kMale = "\xC4\xD0";    // 男
inline const std::string kFemale = "\xC5\xAE";  // 女

inline bool IsGbk(const std::string& bytes) {
    const QString shown = text::fromGbk(bytes);
    return !shown.contains(QChar::ReplacementCharacter) && text::toGbk(shown) == bytes;
}

inline bool AllDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline std::optional<QDate> IsoDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    const QDate d = QDate::fromString(QString::fromLatin1(s.data(), 10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return std::nullopt;
    return d;
}

// The 13 columns after the number, as stored (the balance as its decimal text).
struct Customer {
    std::string name, sex, card, balance, joinDate, editDate, tel, mobile, qq, email, address,
        postcode, remark;
    bool operator==(const Customer&) const = default;
};

// Everything a generated customer must look like; each finding names the field.
inline void ExpectPlausible(const Customer& c, const std::string& where) {
    SCOPED_TRACE(where);
    // Name: two to four Chinese characters in code page 936.
    EXPECT_TRUE(IsGbk(c.name)) << "name";
    const QString name = text::fromGbk(c.name);
    EXPECT_GE(name.size(), 2) << "name";
    EXPECT_LE(name.size(), 4) << "name";
    for (QChar ch : name) EXPECT_TRUE(ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FFF) << "name";

    EXPECT_TRUE(c.sex == kMale || c.sex == kFemale) << "sex";

    // Identity number: 17 digits, a birth date at 7..14, the sex in the 17th
    // digit and the ISO 7064 MOD 11-2 check character, a small "x" for ten.
    ASSERT_EQ(c.card.size(), 18u) << "card";
    EXPECT_TRUE(AllDigits(c.card.substr(0, 17))) << "card " << c.card;
    static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (c.card[static_cast<std::size_t>(i)] - '0') * kWeights[i];
    EXPECT_EQ(c.card[17], "10x98765432"[sum % 11]) << "card " << c.card;
    const QDate birth = QDate::fromString(QString::fromLatin1(c.card.substr(6, 8).c_str()), "yyyyMMdd");
    EXPECT_TRUE(birth.isValid() && birth.year() >= 1900 && birth.year() <= 1991) << "card " << c.card;
    EXPECT_EQ((c.card[16] - '0') % 2 == 1, c.sex == kMale) << "card " << c.card;

    // The grid reads the balance as a signed 32-bit number.
    std::size_t used = 0;
    const long long balance = std::stoll(c.balance, &used);
    EXPECT_EQ(used, c.balance.size()) << "balance";
    EXPECT_GE(balance, INT32_MIN) << "balance";
    EXPECT_LE(balance, INT32_MAX) << "balance";

    const auto joined = IsoDate(c.joinDate);
    const auto edited = IsoDate(c.editDate);
    ASSERT_TRUE(joined && edited) << c.joinDate << " " << c.editDate;
    EXPECT_GE(*joined, QDate(2005, 1, 1));
    EXPECT_LE(*edited, QDate(2009, 12, 31));
    EXPECT_LE(*joined, *edited);

    EXPECT_TRUE(AllDigits(c.tel)) << "tel " << c.tel;
    EXPECT_TRUE(c.mobile.size() == 11 && c.mobile[0] == '1' && AllDigits(c.mobile)) << "mobile " << c.mobile;
    EXPECT_TRUE(c.qq.size() >= 5 && c.qq.size() <= 10 && c.qq[0] != '0' && AllDigits(c.qq)) << "QQ " << c.qq;
    EXPECT_TRUE(c.postcode.size() == 6 && AllDigits(c.postcode)) << "postcode " << c.postcode;
    if (!c.email.empty()) {
        const auto at = c.email.find('@');
        EXPECT_TRUE(at != std::string::npos && at > 0 && at + 1 < c.email.size() &&
                    c.email.find('@', at + 1) == std::string::npos)
            << "e-mail " << c.email;
    }
    EXPECT_TRUE(!c.address.empty() && IsGbk(c.address)) << "address";
    EXPECT_EQ(c.address.find_first_of("\r\n"), std::string::npos) << "address";

    // Remarks: empty, one line, or two lines joined by CR LF.
    EXPECT_TRUE(IsGbk(c.remark)) << "remark";
    const auto crlf = c.remark.find("\r\n");
    const std::string rest = crlf == std::string::npos ? c.remark : c.remark.substr(0, crlf) + c.remark.substr(crlf + 2);
    EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << "remark has a stray line break";
    if (crlf != std::string::npos) {
        EXPECT_GT(crlf, 0u) << "remark";
        EXPECT_LT(crlf + 2, c.remark.size()) << "remark";
    }
}

}  // namespace tools_test
