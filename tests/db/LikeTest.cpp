// LIKE reads code page 936: Chinese characters match only themselves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "db/GbkLike.h"
#include "tests/db/DbTestSupport.h"

namespace {

bool Like(const char* pattern, const char* text, int escape = -1) {
    return db::GbkLike(reinterpret_cast<const unsigned char*>(pattern), std::strlen(pattern),
                       reinterpret_cast<const unsigned char*>(text), std::strlen(text), escape);
}

TEST(GbkLike, MatchesAsTheSearchNeeds) {
    struct Case { const char* pattern; const char* text; bool match; };
    const Case cases[] = {
        {"%\xD5\xC5%", "\xD5\xC5\xC8\xFD", true},        // 张 in 张三
        {"%\xD5\xC5%", "\xC0\xEE\xD5\xC5", true},        // 张 in 李张
        {"%\xD5\xC5%", "\xCD\xF5\xCE\xE5", false},       // not in 王五
        {"%\xD5\xC5%", "\xD5\xD4", false},               // 赵 shares the lead byte only
        {"%abc%", "xAbCy", true},
        {"%ABC%", "abc", true},
        {"%", "", true},
        {"_", "", false},
        {"_", "\xD5\xC5", true},                         // one character, two bytes
        {"__", "\xD5\xC5", false},
        {"%\xC5%", "\xD5\xC5", false},                   // a trail byte is no character of its own
        {"%'%", "O'Neil", true},
        {"%  %", "a  b", true},
        {"%10%", "2010", true},
        {"a%c", "abbbc", true},
        {"a%c", "abbbd", false},
        {"%\xFF\x80%", "x\xFF\x80y", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Like(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    EXPECT_TRUE(Like("10!%", "10%", '!'));
    EXPECT_FALSE(Like("10!%", "100", '!'));
}

// The plain way to match, trying every split of the text at every "%": slow
// (exponential in the number of "%"), but plainly right.
std::size_t CharSize(const std::string& s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    return s.size() - i >= 2 && b(i) >= 0x81 && b(i) <= 0xFE && b(i + 1) >= 0x40 && b(i + 1) <= 0xFE &&
                   b(i + 1) != 0x7F
               ? 2
               : 1;
}
bool PlainLike(const std::string& p, std::size_t pi, const std::string& s, std::size_t si) {
    if (pi == p.size()) return si == s.size();
    if (p[pi] == '%') {
        for (std::size_t at = si;; at += CharSize(s, at)) {
            if (PlainLike(p, pi + 1, s, at)) return true;
            if (at >= s.size()) return false;
        }
    }
    if (si >= s.size()) return false;
    const std::size_t pl = CharSize(p, pi), sl = CharSize(s, si);
    if (p[pi] == '_' && pl == 1) return PlainLike(p, pi + 1, s, si + sl);
    if (pl != sl) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t k = 0; k < pl; ++k) {
        if ((pl == 1 ? lower(p[pi]) != lower(s[si]) : p[pi + k] != s[si + k])) return false;
    }
    return PlainLike(p, pi + pl, s, si + sl);
}

// Every short pattern and text over bytes that make one- and two-byte
// characters, valid or not, overlapping or not: the same answers as the plain way.
TEST(GbkLike, AgreesWithThePlainWayOnShortTexts) {
    const char patternBytes[] = {'%', '_', 'a', 'A', '\x81', '\xD5', '\xC5'};
    const char textBytes[] = {'a', 'A', '\x81', '\xD5', '\xC5', '@'};
    std::uint32_t state = 936;
    const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 20000; ++round) {
        std::string pattern, text;
        for (int i = next() % 7; i > 0; --i) pattern += patternBytes[next() % sizeof patternBytes];
        for (int i = next() % 8; i > 0; --i) text += textBytes[next() % sizeof textBytes];
        ASSERT_EQ(db::GbkLike(reinterpret_cast<const unsigned char*>(pattern.data()), pattern.size(),
                              reinterpret_cast<const unsigned char*>(text.data()), text.size(), -1),
                  PlainLike(pattern, 0, text, 0))
            << testing::PrintToString(pattern) << " ~ " << testing::PrintToString(text);
    }
}

// A keyword with many "%" in it (the search puts it between two more) takes
// no longer than a plain one: trying every split of the text for every "%"
// would take hours here.
TEST(GbkLike, ManyPercentSignsStayFast) {
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "%a";
    pattern += "%b%";
    const std::string text(2000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Like(pattern.c_str(), text.c_str()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

class LikeOnConnection : public dbtest::DbTest {};

TEST_F(LikeOnConnection, TheOpenDatabaseUsesIt) {
    database.Execute("create table t(name text)");
    database.Execute("insert into t values(?),(?),(?)",
                     {std::string("\xD5\xC5\xC8\xFD"), std::string("\xCD\xF5\xCE\xE5"), std::string("ABC")});
    db::Dataset ds(database, "q");
    ds.SetSQL("select name from t where name like ?");
    ds.SetParams({std::string("%\xD5\xC5%")});
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.Fields(0).Text(), "\xD5\xC5\xC8\xFD");
    ds.Close();
    ds.SetSQL("select count(*) from t where name like 'abc' and null like 'x' is null");
    ds.Open();
    EXPECT_EQ(ds.Fields(0).Text(), "1");
}

TEST_F(LikeOnConnection, ColumnsFollowATableChangedByAnotherConnection) {
    database.Execute("create table t(a text, b text, c text); insert into t values('1','2','3')");
    db::Dataset ds(database, "q");
    ds.SetSQL("select * from t");
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 3);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("test.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "drop table t; create table t(x text); insert into t values('only')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    ds.Close();
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.Fields(0).FieldName(), "x");
    EXPECT_EQ(ds.Fields(0).Text(), "only");
}

}  // namespace
