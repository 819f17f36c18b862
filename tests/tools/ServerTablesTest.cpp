// Preparing a shared database and moving a file onto it, against the private
// PostgreSQL server: every value byte for byte, or nothing written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/CustomerRecord.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "tests/support/TestServer.h"
#include "tests/tools/ToolsTestSupport.h"
#include "tools/SampleData.h"
#include "tools/ServerTables.h"

namespace tools_test {
namespace {

namespace s = db::schema;

const std::string kDigest = "900150983cd24fb0d6963f7d28e17f72";

TEST(CarriesAsTextTest, OnlyWholeCharactersOfTheCodePage) {
    struct Case {
        std::string bytes;
        bool carries;
    };
    // The last case gives its length, since a string built from the bare literal would end at the
    // zero byte. Its characters are plain ASCII otherwise; the zero byte alone rules it out, as
    // PostgreSQL text cannot hold one.
    const std::vector<Case> cases = {
        {"", true},
        {"plain ASCII\t\r\n", true},
        {"\xD5\xC5\xC8\xFD", true},           // 张三
        {"\x81\x40\xFE\xFE\xAA\xA1", true},   // edges and the user-defined area
        {"\x81\x30\x81\x30", true},           // a four-byte character
        {"\x80", false},                      // the code page's euro sign: no GB18030 byte
        {"ab\xFF", false},
        {"\xD5", false},                      // a cut double-byte character
        {"\xD5\x20", false},
        {"\x81\x30\x81", false},              // a cut four-byte one
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(tools::CarriesAsText(c.bytes), c.carries) << testing::PrintToString(c.bytes);
}

// Each test gets a scratch database of its own on the test server. Members are destroyed in
// reverse order, so server goes before scratch_, whose database it points at; keep them declared
// that way round.
class ServerTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = testserver::Host();
        CR_REQUIRE_TEST_SERVER(host_);
        scratch_ = std::make_unique<testserver::ScratchDatabase>(host_);
        server.SetFileName(scratch_->Uri());
    }

    // Every row of `info` as bytes, columns in table order, in number order.
    static std::vector<Row> Records(db::Database& database) {
        db::Dataset ds(database, "All");
        ds.SetSQL(database.SelectAllStatement());
        ds.Open();
        std::vector<Row> rows;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            Row row;
            for (int c = 0; c < s::kInfoColumnCount; ++c) {
                // Looks the column up by name, so a row follows kInfoColumns whatever order the
                // select gives, and rows from the file and from the server can be compared
                // directly.
                const int at = ds.FieldByName(s::kInfoColumns[c]).Index();
                // Null stays apart from an empty string, so a move that turned one into the other
                // would fail the comparison.
                row.push_back(ds.IsNullAt(r, at) ? std::nullopt : std::optional<std::string>(ds.RawAt(r, at)));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    std::vector<std::string> Tables() {
        std::vector<std::string> names, columns;
        for (std::string_view t : {s::kInfo, s::kPassInfo}) {
            server.GetFieldNames(t, columns);
            if (!columns.empty()) names.emplace_back(t);
        }
        return names;
    }

    TempDir dir_;
    std::string host_;
    std::unique_ptr<testserver::ScratchDatabase> scratch_;
    db::Database server;
};

TEST_F(ServerTablesTest, PreparesAnEmptyDatabaseOnceOnly) {
    tools::PrepareServer(server, kDigest);
    db::Dataset pass(server, "Pass");
    pass.SetSQL(s::kSelectPassword);
    pass.Open();
    ASSERT_EQ(pass.RecordCount(), 1);
    EXPECT_EQ(pass.FieldByName(s::kPasswords).Raw(), kDigest);
    std::vector<std::string> columns;
    server.GetFieldNames(s::kInfo, columns);
    EXPECT_EQ(columns, ExpectedInfoColumns());
    EXPECT_THROW(tools::PrepareServer(server, kDigest), tools::ServerRefused);
}

// Every record keeps its number (gaps included), every value its bytes and
// nulls, dates their text; the password row moves; new records come after
// the last moved one.
TEST_F(ServerTablesTest, MovesEveryRecordByteForByte) {
    const fs::path file = dir_ / "db.db";
    tools::CreateDatabase(file.string(), kDigest, 300, 7);
    {
        Db db(file, true);
        // Leaves 297 of the 300 records, with gaps inside and at the end, so the highest number
        // left is 299.
        db.Query("delete from info where \"" + ExpectedInfoColumns()[0] + "\" in (5, 120, 300)");
        // Record 7 outlives the delete above. Index 13 is the remark, which gets a tab, a line
        // break, a quote (doubled for SQL), a user-defined character and a question mark.
        db.Query("update info set QQ = null, \"" + ExpectedInfoColumns()[13] +
                 "\" = 'tab\tline\r\nquote''s \xAA\xA1 ?' where \"" + ExpectedInfoColumns()[0] + "\" = 7");
    }
    db::Database local;
    local.SetFileName(file.string());
    const std::vector<Row> before = Records(local);
    // The snapshot is complete and the file closed before MoveToServer opens it by its path.
    local.Close();

    const tools::MoveResult moved = tools::MoveToServer(file.string(), server);
    ASSERT_TRUE(moved.unmovable.empty());
    EXPECT_EQ(moved.records, 297);
    EXPECT_EQ(Records(server), before);

    db::Dataset pass(server, "Pass");
    pass.SetSQL(s::kSelectPassword);
    pass.Open();
    EXPECT_EQ(pass.FieldByName(s::kPasswords).Raw(), kDigest);

    db::CustomerRecord added;
    added.Set(s::kNameColumn, std::string("new"));
    server.Execute(s::InsertRecordStatement(), added.InsertValues("2026-12-17"));
    // Records come in number order, so back() is the added one. Number 300 was deleted before the
    // move, so numbering must go on from 299 and not start again at 1.
    EXPECT_EQ((*Records(server).back()[s::kNumberColumn]), "300");  // the last moved was 299
}

// Values the server cannot hold unchanged stop the move before anything is
// written, and each is listed with its record, column and bytes.
TEST_F(ServerTablesTest, UnmovableValuesAreListedAndNothingIsWritten) {
    const fs::path file = dir_ / "db.db";
    tools::CreateDatabase(file.string(), kDigest, 10, 7);
    {
        Db db(file, true);
        // The value is pasted in as SQL, so callers pass a literal: x'80' stores the single byte
        // 80, 'abc' stores text.
        const auto set = [&](int number, int column, const std::string& value) {
            db.Query("update info set \"" + ExpectedInfoColumns()[static_cast<std::size_t>(column)] + "\" = " + value +
                     " where \"" + ExpectedInfoColumns()[0] + "\" = " + std::to_string(number));
        };
        set(2, s::kNameColumn, "x'80'");
        set(4, s::kRemarkColumn, "x'6162FF'");
        set(4, s::kAddressColumn, "x'D5C5D5'");
        set(9, s::kBalanceColumn, "'abc'");
        set(10, s::kCardColumn, "x'610062'");
    }
    const tools::MoveResult moved = tools::MoveToServer(file.string(), server);
    struct Expected {
        long long number;
        int column;
        std::string bytes;
    };
    const std::vector<Expected> expected = {
        {2, s::kNameColumn, "\x80"},
        {4, s::kAddressColumn, "\xD5\xC5\xD5"},
        {4, s::kRemarkColumn, "ab\xFF"},
        {9, s::kBalanceColumn, "abc"},
        {10, s::kCardColumn, std::string("a\0b", 3)},
    };
    // A mismatch must end the test here, as the loop indexes both lists with the same i.
    ASSERT_EQ(moved.unmovable.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(moved.unmovable[i].number, expected[i].number) << i;
        EXPECT_EQ(moved.unmovable[i].column, s::kInfoColumns[static_cast<std::size_t>(expected[i].column)]) << i;
        EXPECT_EQ(moved.unmovable[i].bytes, expected[i].bytes) << i;
    }
    EXPECT_EQ(moved.records, 0);
    // Stricter than finding no records: neither table may exist, not even an empty one.
    EXPECT_TRUE(Tables().empty());
}

TEST_F(ServerTablesTest, AMoveOntoAPreparedDatabaseIsRefused) {
    const fs::path file = dir_ / "db.db";
    tools::CreateDatabase(file.string(), kDigest, 3, 7);
    tools::PrepareServer(server, "0123456789abcdef0123456789abcdef");
    EXPECT_THROW(tools::MoveToServer(file.string(), server), tools::ServerRefused);
    // PrepareServer has already made the table, so this reads it and must find none of the file's
    // three records.
    EXPECT_TRUE(Records(server).empty());
}

}  // namespace
}  // namespace tools_test
