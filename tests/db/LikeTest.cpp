// LIKE reads code page 936: Chinese characters match only themselves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "DbTestSupport.h"
#include "GbkLike.h"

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
