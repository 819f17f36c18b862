// The program's statements against the table `info` as the engine makes it,
// on the file and on the private server.
#include "db/Connection.h"
#include "db/Schema.h"
#include "tests/db/DbTestSupport.h"

namespace {

namespace schema = db::schema;
using dbtest::DbTest;
using Strings = std::vector<std::string>;

// Makes the table info from the first of the dialect's create statements and gives ds its query,
// but leaves ds closed: each test opens it once its rows are written.
class SchemaTest : public DbTest {
protected:
    void SetUp() override {
        database.Execute(database.GetDialect().CreateTablesStatements().front());
        ds.SetSQL(database.SelectAllStatement());
    }

    // Looks the column up by name in the current row, so a check does not depend on the order of
    // the columns.
    std::string Read(std::string_view column) { return ds.FieldByName(column).Text(); }

    db::Dataset ds{database, "ASQLite3Query1"};
};

// Each TEST_P below runs once for each engine the instantiation at the end supplies, so
// expectations must hold for both.
class EngineSchemaTest : public dbtest::OnBothEngines<SchemaTest> {};

TEST_P(EngineSchemaTest, GetFieldNamesListsTheFourteenColumns) {
    std::vector<std::string> names;
    database.GetFieldNames(schema::kInfo, names);
    EXPECT_EQ(names, Strings(schema::kInfoColumns.begin(), schema::kInfoColumns.end()));
}

TEST_P(EngineSchemaTest, InsertUpdateSearchDelete) {
    // Insert binds in its own order; each value names its column so a swap shows.
    const std::pair<std::string_view, std::string> inserted[] = {
        {schema::kName, "\xD5\xC5\xC8\xFD"}, {schema::kSex, "\xC4\xD0"},
        {schema::kCard, "11010519491231002x"}, {schema::kBalance, "-20"},
        {schema::kPostcode, "100000"}, {schema::kTel, "01088886666"},
        {schema::kMobile, "13900001111"}, {schema::kAddress, "\xB1\xB1\xBE\xA9 1"},
        {schema::kRemark, "line 1\r\nline 2"}, {schema::kEditDate, "2009-12-08"},
        {schema::kJoinDate, "2009-12-07"}, {schema::kQQ, "10001"},
        {schema::kEmail, "zs@example.com"},
    };
    db::Params params;
    // Parameters are bound by position, so the order of the array is the order of the statement's
    // placeholders.
    for (const auto& [column, value] : inserted) params.emplace_back(value);
    database.Execute(schema::InsertRecordStatement(), params);

    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    // The insert gives no number; the engine assigns 1 to the first row.
    EXPECT_EQ(ds.Fields(schema::kNumberColumn).AsInteger(), 1);
    // The balance was bound as the text "-20" and must come back as an integer.
    EXPECT_EQ(ds.Fields(schema::kBalanceColumn).Value(), db::Value::FromInteger(-20));
    for (const auto& [column, value] : inserted) EXPECT_EQ(Read(column), value) << column;

    const std::pair<std::string_view, std::string> updated[] = {
        {schema::kName, "\xC0\xEE\xCB\xC4"}, {schema::kSex, "\xC5\xAE"},
        {schema::kCard, "2"}, {schema::kBalance, "300"}, {schema::kPostcode, "3"},
        {schema::kTel, "4"}, {schema::kQQ, "5"}, {schema::kEmail, "6"},
        {schema::kMobile, "7"}, {schema::kAddress, "8"}, {schema::kRemark, "9"},
    };
    params.clear();
    for (const auto& [column, value] : updated) params.emplace_back(value);
    // The row's number comes last, after the eleven new values, and picks the row to update.
    params.emplace_back(1LL);
    database.Execute(schema::UpdateRecordStatement(), params);

    ds.Close();
    ds.Open();
    for (const auto& [column, value] : updated) EXPECT_EQ(Read(column), value) << column;
    // The two dates are not among the updated values and must keep what the insert gave them.
    EXPECT_EQ(Read(schema::kJoinDate), "2009-12-07");
    EXPECT_EQ(Read(schema::kEditDate), "2009-12-08");

    db::Dataset search(database, "Search");
    search.SetSQL(database.SearchStatement(schema::kName));
    // The name is now 李四, and the pattern holds its second character, 四.
    search.SetParams({schema::SearchPattern("\xCB\xC4")});
    search.Open();
    EXPECT_EQ(search.RecordCount(), 1);
    // Bytes that straddle two characters (the end of 李, the start of 四) are no character of the name.
    search.SetParams({schema::SearchPattern("\xEE\xCB")});
    // The new parameter takes effect when the query is opened again.
    search.Close();
    search.Open();
    EXPECT_EQ(search.RecordCount(), 0);
    search.SetSQL(database.SearchStatement(schema::kAddress));
    // 北 was in the address until the update made it "8", so a search must no longer find the row.
    search.SetParams({schema::SearchPattern("\xB1\xB1")});
    search.Open();
    EXPECT_EQ(search.RecordCount(), 0);

    database.Execute(schema::DeleteRecordStatement(), {1LL});
    ds.Close();
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 0);
}

// The clearing statement is run by opening it as a query. The dataset must end up active with no
// rows, which means record number 0 and Eof at once, and the count confirms that the table itself
// was emptied.
TEST_P(EngineSchemaTest, ClearAllOnTheGridDataset) {
    database.Execute("insert into info(\xD0\xD5\xC3\xFB) values('a'); "
                     "insert into info(\xD0\xD5\xC3\xFB) values('b')");
    ds.SetSQL(std::string(schema::kClearAll));
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(Query("select count(*) from info"), Strings{"0"});
}

TEST_P(EngineSchemaTest, PasswordUpdateFindsTheTableInAnyCase) {
    // The second row, with ID 1, is there to show that the update changes only the row with ID 0.
    database.Execute("create table passinfo(ID integer, passwords text);"
                     "insert into passinfo values(0, 'old'); insert into passinfo values(1, 'x')");
    database.Execute(schema::kUpdatePassword, {std::string("0123456789abcdef0123456789abcdef")});
    db::Dataset pass(database, "PassQuery");
    pass.SetSQL(schema::kSelectPassword);
    pass.Open();
    // The column was created as passwords, so the lookup by field name must ignore case as well.
    EXPECT_EQ(pass.FieldByName("PASSWORDS").Text(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Query("select passwords from passinfo where ID=1"), Strings{"x"});
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EngineSchemaTest, testserver::BothEngines(), testserver::EngineName);

}  // namespace
