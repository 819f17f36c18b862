// From rows to records: the mapping taken from the header, the editor's
// rules per column, duplicates of existing records and of earlier rows, and
// the import itself, all or nothing, on a real database in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QStringEncoder>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "import/CsvReader.h"
#include "import/DuplicateIndex.h"
#include "import/Importer.h"
#include "import/Mapping.h"
#include "import/RowCheck.h"
#include "import/WrittenRows.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestServer.h"
#include "text/Gbk.h"
#include "tools/ServerTables.h"

namespace {

namespace s = db::schema;
using importing::kIgnored;
using testing_support::MakeCustomer;

const std::string kDigest = "0123456789abcdef0123456789abcdef";
// Filled in for empty dates and compared byte for byte, so the slashes must come back as given
// here. The dates in the test files are written otherwise, with dashes, which keeps a date taken
// from a file apart from one filled in.
const std::string kToday = "2026/12/17";

// Entry n of the expected mapping answers header n, so the two lists have to be changed together.
TEST(Mapping, TakenFromChineseAndEnglishHeaders) {
    const QStringList header = {QStringLiteral("编号"), QStringLiteral("Name"), QStringLiteral("手机号码"),
                                QStringLiteral("E-mail"), QStringLiteral("Tel"), QStringLiteral("姓名"),
                                QStringLiteral("Zip Code"), QStringLiteral("Gender"), QStringLiteral("备 注："),
                                QStringLiteral("ID"), QStringLiteral("something else"), QStringLiteral("QQ号")};
    // Name takes the name column first, so the later 姓名 is left without a target instead of
    // replacing it. 编号 and ID are recognised by nothing that can be written: the engine numbers
    // the records. Blanks, a hyphen and a full-width colon in a header, as in "备 注：", do not stand
    // in the way of a match.
    const importing::Mapping expected = {kIgnored,        s::kNameColumn,     s::kMobileColumn, s::kEmailColumn,
                                         s::kTelColumn,   kIgnored,           s::kPostcodeColumn, s::kSexColumn,
                                         s::kRemarkColumn, kIgnored,          kIgnored,         s::kQQColumn};
    EXPECT_EQ(importing::guessMapping(header), expected);
}

// Every record column mapped from a column of the same name.
importing::Mapping fullMapping() {
    importing::Mapping mapping;
    // The tests find the cell of column c at index c - 1, which holds as long as the target
    // columns are listed in order from 1, with the record number, column 0, left out.
    for (int c : importing::targetColumns()) mapping.push_back(c);
    return mapping;
}

// Builds a row for fullMapping(): 13 cells, one per column after the number, so a cell of column c
// goes to index c - 1 and the remark, column 13, to out[12]. The name is filled beforehand because
// an empty one is refused, and a case should show no problem but its own; a case that passes the
// name column overwrites it.
QStringList row(std::initializer_list<std::pair<int, QString>> cells) {
    QStringList out(13, QString());
    out[0] = QStringLiteral("张三");
    for (const auto& [column, value] : cells) out[column - 1] = value;
    return out;
}

// Runs every case through one checker and compares the columns it complains about; for accepted
// rows it also compares each stored field with the cell it came from.
TEST(RowCheck, TheEditorsRulesPerColumnListedNotMended) {
    const struct {
        const char* what;
        QStringList cells;
        // Compared as an ordered list: in the order the checker gives, not the one the case sets
        // its cells in. The case with a bad postcode and a bad tel sets the postcode first and
        // still expects the tel first.
        std::vector<int> refused;  // columns with a problem
    } table[] = {
        {"a plain row", row({{s::kTelColumn, QStringLiteral("01012345678")}, {s::kCardColumn, QStringLiteral("11010119900101123x")}}), {}},
        {"empty name", row({{s::kNameColumn, QString()}}), {s::kNameColumn}},
        {"a blank in the mobile number", row({{s::kMobileColumn, QStringLiteral("138 0013 8000")}}), {s::kMobileColumn}},
        {"a capital X in the card", row({{s::kCardColumn, QStringLiteral("11010119900101123X")}}), {s::kCardColumn}},
        {"letters in the postcode and the tel", row({{s::kPostcodeColumn, QStringLiteral("1000a")}, {s::kTelColumn, QStringLiteral("+86")}}),
         {s::kTelColumn, s::kPostcodeColumn}},
        {"balance at the lower bound", row({{s::kBalanceColumn, QStringLiteral("-2147483648")}}), {}},
        {"balance past the upper bound", row({{s::kBalanceColumn, QStringLiteral("2147483648")}}), {s::kBalanceColumn}},
        {"balance with decimals", row({{s::kBalanceColumn, QStringLiteral("12.50")}}), {s::kBalanceColumn}},
        {"balance with a plus", row({{s::kBalanceColumn, QStringLiteral("+5")}}), {s::kBalanceColumn}},
        {"a join date", row({{s::kJoinDateColumn, QStringLiteral("2009-12-07")}, {s::kEditDateColumn, QStringLiteral("2010年1月2日")}}), {}},
        {"no date where a date is mapped", row({{s::kJoinDateColumn, QStringLiteral("last year")}}), {s::kJoinDateColumn}},
        {"an impossible date", row({{s::kJoinDateColumn, QStringLiteral("2009-02-30")}}), {s::kJoinDateColumn}},
        {"leap days", row({{s::kJoinDateColumn, QStringLiteral("2024-02-29")}, {s::kEditDateColumn, QStringLiteral("2000/2/29")}}), {}},
        {"no leap day in 1900, no year 0",
         row({{s::kJoinDateColumn, QStringLiteral("1900-02-29")}, {s::kEditDateColumn, QStringLiteral("0000-01-01")}}),
         {s::kJoinDateColumn, s::kEditDateColumn}},
        {"no month 13, no day 0", row({{s::kJoinDateColumn, QStringLiteral("2009-13-01")}, {s::kEditDateColumn, QStringLiteral("2009.1.0")}}),
         {s::kJoinDateColumn, s::kEditDateColumn}},
        {"an emoji in the remark", row({{s::kRemarkColumn, QStringLiteral("好客户😀")}}), {s::kRemarkColumn}},
        {"a four-byte character of GB18030 in the name", row({{s::kNameColumn, QStringLiteral("陈㐀")}}), {s::kNameColumn}},
        {"the euro sign (one byte in code page 936) among Chinese, twice",
         row({{s::kRemarkColumn, QStringLiteral("价格€5，€6")}, {s::kAddressColumn, QStringLiteral("Ωé·")}}), {}},
    };
    importing::RowChecker checker(fullMapping(), kToday, nullptr);
    // One result object serves all the cases, so check() has to clear the problems and values of
    // the row before. Anything left over would turn up among the next case's columns.
    importing::CheckedRow checked;
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        checker.check(c.cells, checked);
        std::vector<int> columns;
        for (const auto& p : checked.problems) columns.push_back(p.column);
        EXPECT_EQ(columns, c.refused);
        // What is accepted is stored as written, never trimmed or changed.
        if (c.refused.empty()) {
            for (int column : importing::targetColumns()) {
                const QString given = c.cells.at(column - 1);
                // Two kinds of empty cell are filled in: a date becomes kToday and a balance
                // becomes "0". Any other empty cell is expected as an empty text. A given date
                // stays as it was typed, so 2010年1月2日 is expected back in those characters, in
                // GBK.
                const bool date = column == s::kJoinDateColumn || column == s::kEditDateColumn;
                const std::string expected = given.isEmpty() && date ? kToday
                                             : given.isEmpty() && column == s::kBalanceColumn
                                                 ? "0"
                                                 : *text::toGbk(given);
                // Stored() gives an optional, and one without a value is not equal to an empty
                // string, so this also shows that an accepted empty cell is stored as empty text
                // and not as null.
                EXPECT_EQ(checked.record.Stored(column), expected) << column;
            }
        }
    }
    // Two characters that cannot be stored, in one cell, make a single problem whose text names
    // the character once.
    checker.check(row({{s::kRemarkColumn, QStringLiteral("A😀B😀")}}), checked);
    ASSERT_EQ(checked.problems.size(), 1u);
    EXPECT_EQ(checked.problems[0].text(), QStringLiteral("备注: 含有无法保存的字符 😀"));
}

// A cell read as the file's bytes is stored straight from them only when
// decoding it would give the same; whatever the texts' check refuses, the
// bytes' check leaves to it.
TEST(RowCheck, CellsTakenAsBytesOnlyWhereDecodingWouldGiveTheSame) {
    // The cases fall into three groups: settled from the bytes; left to the texts and refused
    // there; left to the texts and accepted. The last group is why a "no" from the bytes is not a
    // refusal: the GB18030 pair A2 E3 decodes to the euro sign, which code page 936 writes as the
    // one byte 80, so copying the pair would store something other than the texts' check does.
    const struct {
        const char* what;
        const char* charset;
        QByteArray cell;
        bool asBytes;  // settled without decoding
        bool refused;
    } table[] = {
        {"ASCII", "UTF-8", "Room 5 A-1", true, false},
        {"Chinese in UTF-8", "UTF-8", "\xE5\xBC\xA0\xE4\xB8\x89", true, false},
        {"the euro sign, one byte in code page 936", "UTF-8", "\xE2\x82\xAC" "5", true, false},
        {"an emoji in UTF-8", "UTF-8", "a\xF0\x9F\x98\x80", false, true},
        {"a lone 0x80 in UTF-8", "UTF-8", "a\x80" "b", false, true},
        {"a cut character in UTF-8", "UTF-8", "\xE5\xBC", false, true},
        {"an overlong form", "UTF-8", "\xC0\xAF", false, true},
        {"a surrogate in UTF-8", "UTF-8", "\xED\xA0\x80", false, true},
        {"a character of the BMP that code page 936 lacks", "UTF-8", "\xE3\x90\x80", false, true},
        {"Chinese in GB18030", "GB18030", "\xD5\xC5\xC8\xFD", true, false},
        {"a four-byte GB18030 character", "GB18030", "\xD5\xC5\x81\x39\xEE\x39", false, true},
        {"a cut double-byte character", "GB18030", "\xD5\xC5\xC8", false, true},
        {"a lone 0x80 in GB18030", "GB18030", "\x80", false, true},
        {"a byte 0xFF", "GB18030", "a\xFF", false, true},
        {"a pair code page 936 writes otherwise (the euro sign)", "GB18030", "\xA2\xE3", false, false},
        {"the euro sign as code page 936 writes it", "GBK", "\x80", false, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        QStringEncoder encoder(c.charset);
        // The header and the name go through the encoder, but the tested cell is appended as raw
        // bytes, since an encoder would not produce the broken sequences. The name is filled so
        // that a refusal can come from the remark alone.
        QByteArray file = encoder.encode(QStringLiteral("姓名,备注\n张三,"));
        file += c.cell + "\n";
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly);
        importing::CsvReader reader(buffer, {c.charset, importing::CharsetBasis::Chosen, 0});
        const importing::Mapping mapping = importing::guessMapping(reader.header());
        // Two checkers read the same row by the two routes, one from its bytes and one from its
        // decoded texts, and their results are then set side by side.
        importing::RowChecker bytesChecker(mapping, kToday, nullptr);
        importing::RowChecker textsChecker(mapping, kToday, nullptr);
        // The bytes' checker has to be told the charset before it is given a row of bytes; its
        // answer says whether it can work in that charset at all.
        ASSERT_TRUE(bytesChecker.readBytesOf(reader.byteCharset()));
        importing::ByteRow bytes;
        ASSERT_TRUE(reader.nextBytes(bytes));
        // Decoded from the very ByteRow the bytes' checker gets, so that a difference between the
        // results can come from the checks and not from reading the file twice.
        QStringList cells;
        reader.decode(bytes, cells);
        importing::CheckedRow byBytes, byTexts;
        // The return value says whether the row was settled. On false the record in byBytes is not
        // to be used, and the row has to be decoded and checked as texts, which is why the fields
        // are compared further down only for cases settled as bytes.
        EXPECT_EQ(bytesChecker.check(bytes, byBytes), c.asBytes);
        textsChecker.check(cells, byTexts);
        EXPECT_EQ(!byTexts.problems.empty(), c.refused);
        if (c.asBytes) {
            EXPECT_TRUE(byBytes.problems.empty());
            for (int column : importing::targetColumns())
                EXPECT_EQ(byBytes.record.Stored(column), byTexts.record.Stored(column)) << column;
        }
    }
}

enum class Engine { File, Server };

// GoogleTest finds this by its name and argument types, and prints the word in messages where it
// would otherwise show the bytes of the enum.
void PrintTo(Engine engine, std::ostream* os) { *os << (engine == Engine::File ? "File" : "Server"); }
// Gives the last part of a test's name, as in BothEngines/ImportOn.AllOrNothing/Server. GoogleTest
// wants these names unique and made of letters, digits and underscores.
std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::File ? "File" : "Server";
}

// A database of the given customers: a file in a temporary folder, or the
// same records moved onto a fresh database of the private server.
struct Fixture {
    // The order of the members matters. The path is made from the folder, which must therefore
    // exist first, and destruction runs backwards, so the connection in `database` goes before the
    // scratch database and the folder it works on.
    testing_support::TestFolder folder;
    std::string path = folder.File("db.db");
    Engine engine = Engine::File;
    // Null for the File engine, so it may be used only after a check for Engine::Server.
    std::unique_ptr<testserver::ScratchDatabase> scratch;
    db::Database database;

    // Both engines start from the same file made by CreateDatabase. For the server its records are
    // then moved over, so a test can expect the same rows, numbers included, whichever engine it
    // runs on.
    explicit Fixture(const std::vector<testing_support::Customer>& customers, Engine on = Engine::File) : engine(on) {
        testing_support::CreateDatabase(path, kDigest, customers);
        if (engine == Engine::Server) {
            scratch = std::make_unique<testserver::ScratchDatabase>(testserver::Host());
            database.SetFileName(scratch->Uri());
            // The tests count records, so a fixture that lost some on the way would mislead them;
            // the exception fails the test before its body goes on.
            if (!tools::MoveToServer(path, database).unmovable.empty()) throw std::runtime_error("not moved");
        } else {
            database.SetFileName(path);
        }
        database.Open();
    }
    // `info` in the order of 编号, through a connection of its own.
    std::vector<std::string> rows() const {
        // Gives one string per record with its fields joined by "|". A separate connection sees
        // what was committed and not what is pending in f.database, so a comparison before and
        // after an import shows whether anything was left behind.
        return testserver::RowsOf(engine == Engine::Server ? scratch->Uri() : path,
                                  "select * from info order by " + s::QuoteIdentifier(s::kNumber));
    }
    // Every insert from the 100th on fails with "disk full", as a full disk
    // or a broken table would make it.
    void failFromTheHundredthInsert() {
        // The trigger counts the records present before the insert. With the one record the test
        // starts from, 99 inserts bring the count to 100 and the 100th insert fails, which leaves
        // 99 for the import to take back.
        if (engine == Engine::Server) {
            // The function has to return new: a null returned from a row trigger that runs before
            // the insert would drop the row without an error.
            database.Execute("create function fail() returns trigger language plpgsql as $$ begin "
                             "if (select count(*) from info) >= 100 then raise exception 'disk full'; end if; "
                             "return new; end $$");
            database.Execute("create trigger fail before insert on info for each row execute function fail()");
        } else {
            database.Execute("create trigger fail before insert on info when (select count(*) from info) >= 100 "
                             "begin select raise(abort, 'disk full'); end");
        }
    }
};

// The import's behaviours on either engine: one table of cases, two engines.
class ImportOn : public ::testing::TestWithParam<Engine> {
protected:
    // Asked for before the test body runs, because make() builds a Fixture that needs the same
    // host. The File runs do not touch the server.
    void SetUp() override {
        if (GetParam() == Engine::Server) {
            const std::string host = testserver::Host();
            CR_REQUIRE_TEST_SERVER(host);
        }
    }
    // The Fixture is built straight into the caller's variable, as the language guarantees for a
    // returned temporary, so its open connection and its owned scratch database need be neither
    // copied nor moved.
    Fixture make(const std::vector<testing_support::Customer>& customers) const { return Fixture(customers, GetParam()); }
};

// The bytes expected in the database. For the common two-byte characters of these tests GB18030
// and GBK give the same bytes.
QByteArray gbk(const QString& text) { return QStringEncoder("GB18030").encode(text); }

// Runs a whole import of `csv` into the fixture's database, with the mapping guessed from its
// header as the program would be given it. Without `loaded` the import still finds duplicates of
// existing records; the last two arguments serve the tests of kept rows and of keys read for a
// preview.
importing::ImportReport importCsv(Fixture& f, const QString& csv, importing::ImportOptions options = {},
                                  const importing::ImportProgress& progress = {},
                                  importing::WrittenRows* written = nullptr,
                                  importing::DuplicateIndex* loaded = nullptr) {
    // QBuffer keeps a pointer to this array rather than a copy, so the array has to outlive both
    // the buffer and the reader that reads through it.
    QByteArray bytes = csv.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    importing::CsvReader reader(buffer, {"UTF-8", importing::CharsetBasis::Chosen, 0});
    // A fixed day keeps the expected rows the same whenever the tests run; a test may still set
    // its own.
    if (options.today.empty()) options.today = kToday;
    return importing::importRows(reader, importing::guessMapping(reader.header()), options, f.database, progress,
                                 written, loaded);
}

// Sets the fields that duplicates are judged by: the card, the mobile, and the tel together with
// the name.
testing_support::Customer existing(const char* name, const char* tel, const char* mobile, const char* card) {
    auto c = MakeCustomer(name, 0);
    c.tel = tel;
    c.mobile = mobile;
    c.card = card;
    return c;
}

// Row numbers count the header as row 1. An empty cell matches nothing, and a name alone is not
// enough: row 5 shares its name with an existing record but not its tel, and row 9 repeats row 8
// without being a duplicate.
const QString kDuplicatesCsv = QStringLiteral(
    "姓名,电话,手机,身份证\n"
    "甲,1,,110\n"        // 2: the card of an existing record
    "乙,,139,\n"         // 3: the mobile of an existing record
    "张三,555,,\n"       // 4: name and tel of an existing record
    "张三,556,,\n"       // 5: same name, other tel: new
    "丙,,150,\n"         // 6: new
    "丁,,150,\n"         // 7: the mobile of row 6
    "戊,,,\n"            // 8: nothing to compare: new
    "戊,,,\n");          // 9: still nothing: new

TEST_P(ImportOn, DuplicatesOfExistingRecordsAndEarlierRowsSkippedOrAdded) {
    for (const auto policy : {importing::DuplicatePolicy::Skip, importing::DuplicatePolicy::Add}) {
        // Made anew for each policy: records added in the first round would make every row with a
        // key a duplicate in the second.
        Fixture f = make({existing("张三", "555", "139", "110")});
        importing::ImportOptions options;
        options.duplicates = policy;
        const auto report = importCsv(f, kDuplicatesCsv, options);
        EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Done);
        // Four of the eight data rows. Skipped, they leave 4 new records, 5 with the existing one;
        // added, they make 8 new ones and 9 in all. The row numbers reported are the same under
        // both policies.
        const std::vector<qint64> duplicates = {2, 3, 4, 7};
        if (policy == importing::DuplicatePolicy::Skip) {
            EXPECT_EQ(report.created, 4);
            EXPECT_EQ(report.skippedDuplicates, duplicates);
            EXPECT_EQ(f.rows().size(), 5u);
        } else {
            EXPECT_EQ(report.created, 8);
            EXPECT_EQ(report.addedDuplicates, duplicates);
            EXPECT_EQ(f.rows().size(), 9u);
        }
    }
}

TEST_P(ImportOn, PreviewFlagsDuplicatesTheImportWouldSkip) {
    Fixture f = make({existing("张三", "555", "139", "110")});
    QByteArray bytes = kDuplicatesCsv.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    importing::CsvReader reader(buffer, {"UTF-8", importing::CharsetBasis::Chosen, 0});
    importing::DuplicateIndex index;
    // Has to come before the preview, or rows 2 to 4 would have no existing records to be compared
    // with.
    index.loadExisting(f.database);
    importing::ImportOptions options;
    options.today = kToday;
    const auto rows = importing::previewRows(reader, importing::guessMapping(reader.header()), options, index, 100);
    QStringList flags;
    for (const auto& r : rows) flags << r.duplicate.text();
    // One flag per data row, from row 2 on, with an empty text for a row that is no duplicate. The
    // four filled flags are rows 2, 3, 4 and 7, the same as the import reports for this file, and
    // the flag of row 7 names the earlier row it repeats.
    EXPECT_EQ(flags, QStringList({QStringLiteral("身份证与已有的记录相同"), QStringLiteral("手机与已有的记录相同"),
                                  QStringLiteral("姓名和电话与已有的记录相同"), QString(), QString(),
                                  QStringLiteral("手机与第 6 行相同"), QString(), QString()}));
}

TEST_P(ImportOn, NewRecordsComeLastWithTheFileColumnsAndTodayForMissingDates) {
    Fixture f = make({MakeCustomer("老客户", 7)});
    // The numbers 99 and 100 in the file are there to be ignored: the existing record is 1, so the
    // new ones must be 2 and 3. The quoted remark holds a line break, which must neither end the
    // row nor be changed.
    const auto report = importCsv(
        f, QStringLiteral("编号,姓名,性别,余额,加入时间,备注\r\n99,李四,女,-20,2009-12-07,\"两行\r\n备注\"\r\n100,王五,,,,\r\n"));
    EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Done);
    EXPECT_EQ(report.created, 2);
    const auto rows = f.rows();
    ASSERT_EQ(rows.size(), 3u);
    const std::string li = gbk(QStringLiteral("李四")).toStdString(), female = gbk(QStringLiteral("女")).toStdString(),
                      remark = gbk(QStringLiteral("两行\r\n备注")).toStdString(),
                      wang = gbk(QStringLiteral("王五")).toStdString();
    // 编号 from the engine, not from the file.
    EXPECT_EQ(rows[1], "2|" + li + "|" + female + "||-20|2009-12-07|" + kToday + "|||||||" + remark);
    // The empty balance became 0. Both dates are kToday: 加入时间 because its cell is empty, the edit
    // date because the file has no column for it.
    EXPECT_EQ(rows[2], "3|" + wang + "|||0|" + kToday + "|" + kToday + "|||||||");
    EXPECT_EQ(report.text(), QStringLiteral("新建: 2 条记录\n作为重复跳过: 0 行\n拒绝: 0 行\n"));
}

// Four ways an import can go on one database: refused rows passed over, stopped, cancelled and
// failed. In the last three the table must read exactly as before and no transaction may stay
// open.
TEST_P(ImportOn, AllOrNothing) {
    const QString csv = QStringLiteral("姓名,手机,备注\n甲,1,\n乙,2x,\n丙,3,😀\n丁,4,\n");
    {
        SCOPED_TRACE("refused rows skipped");
        Fixture f = make({MakeCustomer("老客户", 7)});
        const auto report = importCsv(f, csv);
        // Rows 2 and 5. With the record that was there before, the table then holds three.
        EXPECT_EQ(report.created, 2) << report.text().toStdString();
        ASSERT_EQ(report.refused.size(), 2u);
        EXPECT_EQ(report.refused[0].row, 3);
        EXPECT_EQ(report.refused[0].reasons, QStringList{QStringLiteral("手机: 只能是数字")});
        EXPECT_EQ(report.refused[1].row, 4);
        EXPECT_EQ(report.refused[1].reasons, QStringList{QStringLiteral("备注: 含有无法保存的字符 😀")});
        EXPECT_EQ(f.rows().size(), 3u);
        EXPECT_TRUE(report.text().contains(QStringLiteral("第 4 行: 备注: 含有无法保存的字符 😀")));
    }
    {
        SCOPED_TRACE("stop at a refused row");
        Fixture f = make({MakeCustomer("老客户", 7)});
        const auto before = f.rows();
        importing::ImportOptions options;
        // Row 2 is a good row and comes before the refused row 3, yet it must not stay in the
        // table either.
        options.problems = importing::ProblemPolicy::Stop;
        const auto report = importCsv(f, csv, options);
        EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Stopped);
        EXPECT_EQ(report.created, 0);
        EXPECT_EQ(f.rows(), before);
        EXPECT_TRUE(report.text().startsWith(QStringLiteral("第 3 行不符合规则，导入已停止，数据库没有任何改变。")));
        // A transaction left open would take in whatever this connection does next and could keep
        // other desks from writing.
        EXPECT_FALSE(f.database.InTransaction());
    }
    {
        SCOPED_TRACE("cancelled");
        Fixture f = make({MakeCustomer("老客户", 7)});
        const auto before = f.rows();
        QString many = QStringLiteral("姓名\n");
        for (int i = 0; i < 2000; ++i) many += QStringLiteral("客户%1\n").arg(i);
        int asked = 0;
        // Returning false cancels the import, here at the third call. The 2000 rows are there to
        // bring at least three calls; with too few, the import would finish before it was told to
        // stop.
        const auto report = importCsv(f, many, {}, [&asked](int) { return ++asked < 3; });
        EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Cancelled);
        EXPECT_EQ(f.rows(), before);
        EXPECT_FALSE(f.database.InTransaction());
    }
    {
        SCOPED_TRACE("a statement fails half-way");
        Fixture f = make({MakeCustomer("老客户", 7)});
        f.failFromTheHundredthInsert();
        const auto before = f.rows();
        QString many = QStringLiteral("姓名\n");
        // Well past the 100 records at which the trigger begins to fail.
        for (int i = 0; i < 500; ++i) many += QStringLiteral("客户%1\n").arg(i);
        const auto report = importCsv(f, many);
        EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Failed);
        EXPECT_TRUE(report.failure.contains(QStringLiteral("disk full"))) << report.failure.toStdString();
        EXPECT_EQ(report.created, 0);
        EXPECT_EQ(f.rows(), before);
        EXPECT_FALSE(f.database.InTransaction());
    }
}

// A file that cannot grow: the engine's journal puts it back as it was.
TEST(Import, WithNoRoomToWriteTheFileStaysAsItWas) {
    // On the file engine alone, since the limit set below binds the files this process writes and
    // not those of a server.
    Fixture f({MakeCustomer("老客户", 7)});
    const auto before = f.rows();
    QString many = QStringLiteral("姓名,备注\n");
    // 3000 remarks of 400 characters are about 1.2 million bytes, many times the limit of 65536,
    // so the import cannot fit whatever else the file holds.
    for (int i = 0; i < 3000; ++i) many += QStringLiteral("客户%1,%2\n").arg(i).arg(QString(400, QChar(u'r')));
    // Every file of the process held a little above the database's size.
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit comes back as an error the engine can report;
    // by default the signal would end the test process.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Copied so that the hard limit stays as it is. Lowering the soft limit alone lets the process
    // raise it again afterwards without special rights.
    rlimit limit = saved;
    limit.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Nothing but the import runs under the limit. The limit and the signal handler are put back
    // before the first check, so a failing check can neither leave them in force nor have its
    // output cut short.
    const auto report = importCsv(f, many);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);
    EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Failed);
    EXPECT_FALSE(report.failure.isEmpty());
    EXPECT_EQ(f.rows(), before);
    EXPECT_FALSE(f.database.InTransaction());
    // Equal rows alone would not show damage elsewhere in the file; the engine's own check answers
    // with the single row "ok" when it finds none.
    EXPECT_EQ(testing_support::QueryRows(f.path, "pragma integrity_check"), std::vector<std::string>{"ok"});
}

// Two desks importing the same customers at once: the second one's records
// must wait for the first import, or its duplicate check would not see them.
TEST_P(ImportOn, NoOtherDeskAddsARecordWhileTheImportRuns) {
    Fixture f = make({MakeCustomer("老客户", 7)});
    db::Database other;
    other.SetFileName(GetParam() == Engine::Server ? f.scratch->Uri() : f.path);
    // The other desk writes from inside the import's progress callback, so the import cannot go on
    // and release its lock until that insert gives up. The short timeout makes it give up after
    // 200 ms; the server's lock_timeout does the same for the other engine.
    other.SetBusyTimeout(200);
    other.Open();
    if (GetParam() == Engine::Server) other.Execute("set lock_timeout = '200ms'");
    QString csv = QStringLiteral("姓名,手机\n");
    // The number is padded to eight digits: i = 7 gives 13900000007 and the last row, i = 999,
    // gives 13900000999, the mobile the other desk writes.
    for (int i = 0; i < 1000; ++i) csv += QStringLiteral("客户%1,139%2\n").arg(i).arg(i, 8, 10, QLatin1Char('0'));
    const std::string insert = "insert into info(" + s::QuoteIdentifier(s::kName) + ", " +
                               s::QuoteIdentifier(s::kMobile) + ") values('other desk', '13900000999')";
    bool tried = false;
    std::string refused;
    const auto report = importCsv(f, csv, {}, [&](int) {
        // Tried at the first call alone; the later ones just let the import go on. The error is
        // caught here so that it does not pass through the import and end it.
        if (!std::exchange(tried, true)) {
            try {
                other.Execute(insert);
            } catch (const db::DatabaseError& e) {
                refused = e.Message();
            }
        }
        return true;
    });
    // Without a single progress call the insert would not have been tried, and the check after
    // this one would say nothing about locking.
    ASSERT_TRUE(tried);
    EXPECT_FALSE(refused.empty()) << "the other desk added a record in the middle of the import";
    EXPECT_EQ(report.created, 1000);
    // Afterwards the other desk's record is a duplicate the import's check finds.
    other.Execute(insert);
    // The insert above threw nothing this time, so the lock ended with the import.
    importing::ImportOptions skip;
    EXPECT_EQ(importCsv(f, QStringLiteral("姓名,手机\n又一个,13900000999\n"), skip).skippedDuplicates,
              std::vector<qint64>{2});
}

// The keys the preview read serve the import only while nothing was written
// to the table since: a record another desk, or this program, added
// meanwhile is still found; and the preview's own rows are not taken for
// earlier rows of the file.
TEST_P(ImportOn, KeysReadForThePreviewServeOnlyWhileTheTableIsUnchanged) {
    const QString csv = QStringLiteral(
        "姓名,电话,手机,身份证\n"
        "甲,1,,110\n"     // 2: the card of an existing record
        "乙,,188,\n");    // 3: new, unless a record with this mobile came meanwhile
    const std::string insert = "insert into info(" + s::QuoteIdentifier(s::kName) + ", " +
                               s::QuoteIdentifier(s::kMobile) + ") values('meanwhile', '188')";
    struct Case {
        const char* what;
        // Run between the preview and the import, the time in which the keys held by the index can
        // go out of date.
        std::function<void(Fixture&)> meanwhile;
        std::vector<qint64> skipped;
    };
    const Case cases[] = {
        {"nothing written", [](Fixture&) {}, {2}},
        {"another desk added a record", [&](Fixture& f) {
             // A connection local to this function: it is closed again before the import starts
             // and holds no lock against it.
             db::Database other;
             other.SetFileName(GetParam() == Engine::Server ? f.scratch->Uri() : f.path);
             other.Open();
             other.Execute(insert);
         }, {2, 3}},
        {"this program added a record", [&](Fixture& f) { f.database.Execute(insert); }, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f = make({existing("张三", "555", "139", "110")});
        importing::DuplicateIndex index;
        // The same index goes through the preview and then into the import, so by then it has met
        // the rows of this file once already.
        index.loadExisting(f.database);
        QByteArray bytes = csv.toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        importing::CsvReader preview(buffer, {"UTF-8", importing::CharsetBasis::Chosen, 0});
        importing::ImportOptions options;
        options.today = kToday;
        const auto shown = importing::previewRows(preview, importing::guessMapping(preview.header()), options, index, 10);
        ASSERT_EQ(shown.size(), 2u);
        c.meanwhile(f);
        // In the first case row 3 must be created: were the preview's rows still counted, its
        // mobile 188 would match itself and the skipped rows would be 2 and 3. In the other two
        // cases they are 2 and 3 because a record with that mobile has really been added, which
        // the keys read earlier do not hold.
        const auto report = importCsv(f, csv, {}, {}, nullptr, &index);
        EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Done) << report.text().toStdString();
        EXPECT_EQ(report.skippedDuplicates, c.skipped);
        // One record is created when nothing came in between, none when row 3 has become a
        // duplicate.
        EXPECT_EQ(report.created, 2 - static_cast<int>(c.skipped.size()));
    }
}

// Every cell of a result, row by row, a null marked.
std::vector<std::string> cells(const db::Dataset& d) {
    std::vector<std::string> out;
    for (int r = 0; r < d.RecordCount(); ++r) {
        std::string row;
        // The mark keeps a null apart from an empty text, which would otherwise look the same in
        // the comparison.
        for (int c = 0; c < d.FieldCount(); ++c) row += d.IsNullAt(r, c) ? "<null>|" : std::string(d.RawAt(r, c)) + "|";
        out.push_back(row);
    }
    return out;
}

// What the grid shows after an import: the table read before it, and the
// records kept as written added at its end. Empty when they were not kept.
struct Shown {
    // When false, `grid` holds just the table as it was before the import and is not comparable
    // with `fresh`.
    bool kept = false;
    std::vector<std::string> grid;   // the result with the kept rows added
    std::vector<std::string> fresh;  // the table read afterwards
};

// Opens a result on the table, imports, adds the kept rows to that result and then reads the table
// anew. If the two agree, the program can show the imported records without reading them back.
Shown importAndShow(Fixture& f, const QString& csv) {
    // Opened before the import so that it holds the old records; opened later it would have the
    // new ones already, and appending would double them.
    db::Dataset grid(f.database, "grid");
    grid.SetSQL(f.database.SelectAllStatement());
    grid.Open();
    importing::WrittenRows written;
    const auto report = importCsv(f, csv, {}, {}, &written);
    EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Done) << report.text().toStdString();
    Shown shown;
    // Callers pass files that create at least one record, so no rows here means that they were not
    // kept, not that there were none.
    shown.kept = written.rows().Rows() > 0;
    if (shown.kept) {
        EXPECT_EQ(written.rows().Rows(), report.created);
        EXPECT_TRUE(grid.Append(written.rows()));
    }
    shown.grid = cells(grid);
    db::Dataset fresh(f.database, "fresh");
    fresh.SetSQL(f.database.SelectAllStatement());
    fresh.Open();
    shown.fresh = cells(fresh);
    return shown;
}

// Nulls, empty texts, a negative balance, line breaks and Chinese text.
const QString kVariedCsv = QStringLiteral(
    "姓名,性别,余额,加入时间,电话,备注\r\n"
    "李四,女,-20,2009-12-07,,\"两行\r\n备注\"\r\n"
    "王五,,,,0101234,\r\n"
    "赵六,男,2147483647,,,\r\n");

TEST_P(ImportOn, RecordsKeptAsWrittenAreWhatTheTableGivesBack) {
    Fixture f = make({MakeCustomer("老客户", 7), MakeCustomer("新客户", 0)});
    const Shown shown = importAndShow(f, kVariedCsv);
    // The server numbers records from a sequence other desks share: its
    // rows are read back.
    EXPECT_EQ(shown.kept, GetParam() == Engine::File);
    if (shown.kept) {
        // Two records from the fixture and three from the file.
        ASSERT_EQ(shown.grid.size(), 5u);
        EXPECT_EQ(shown.grid, shown.fresh);
    }
    // Enough records for room to be made for all of them part way through,
    // at once, in storage made ready ahead of them.
    QString many = QStringLiteral("姓名,电话,余额,备注\n");
    // The tel differs from row to row, so no row is a duplicate. The balance changes sign with
    // every row, as in 2 and -3, and two rows in three have an empty remark, so long runs of equal
    // cells cannot hide a shift between rows.
    for (int i = 0; i < 40000; ++i)
        many += QStringLiteral("客户%1,%2,%3,%4\n").arg(i).arg(5550000 + i).arg(i % 2 ? -i : i).arg(i % 3 ? "" : "常客");
    const Shown large = importAndShow(f, many);
    EXPECT_EQ(large.kept, shown.kept);
    if (large.kept) {
        // The 40000 new records on top of the five already there.
        ASSERT_EQ(large.grid.size(), 40005u);
        EXPECT_EQ(large.grid, large.fresh);
    }
    // Nothing kept when nothing was written.
    importing::WrittenRows written;
    // Says no at the first progress call, and `written` must then be empty: showing its rows would
    // show records the table does not have.
    const auto cancelled = importCsv(f, kVariedCsv, {}, [](int) { return false; }, &written);
    EXPECT_EQ(cancelled.outcome, importing::ImportReport::Outcome::Cancelled);
    EXPECT_EQ(written.rows().Rows(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, ImportOn, ::testing::Values(Engine::File, Engine::Server), engineName);

}  // namespace

namespace {

// `info` made again with the declarations given per column, holding its rows.
void reshapeInfo(db::Database& database, const std::array<const char*, 14>& declarations) {
    std::string create = "create table info(";
    // The declarations go by the record's column numbers, so declarations[i] belongs to
    // kInfoColumns[i].
    for (std::size_t i = 0; i < s::kInfoColumns.size(); ++i)
        create += (i ? ", " : "") + s::QuoteIdentifier(s::kInfoColumns[i]) + " " + declarations[i];
    // The rows are copied by position with select *, which is right only because the new table has
    // its columns in the same order as the old one. A case that changes the order has to name the
    // columns instead.
    database.Execute("alter table info rename to old; " + create + "); insert into info select * from old; drop table old");
}

// Indexed by the record's column numbers. Two columns are integers, the key and the balance at
// index 4; the rest are text.
constexpr std::array<const char*, 14> kProgramsShape = {
    "integer primary key", "text", "text", "text", "integer", "text", "text",
    "text", "text", "text", "text", "text", "text", "text"};

// Each case alters the table or the file and says whether the rows may be kept. They may when the
// table would give back exactly what was written; a balance of 007 in an integer column, for one,
// is read back as 7.
TEST(WrittenRows, KeptOnlyWhereTheTableGivesThemBackAsWritten) {
    struct Case {
        const char* what;
        std::function<void(db::Database&)> arrange;
        QString csv;
        bool kept;
    };
    // Captured by reference and changed by the case with dates declared as dates. The other cases
    // that need an altered shape copy kProgramsShape afresh, so they do not depend on the order
    // they run in.
    auto shape = kProgramsShape;
    const Case cases[] = {
        {"the table as the program makes it", [](db::Database&) {}, kVariedCsv, true},
        {"text declared as the older files do", [](db::Database& d) {
             // SQLite goes by parts of the declared name: char and clob make a text column, int an
             // integer one. These declarations therefore treat values just as the program's own
             // do.
             reshapeInfo(d, {"integer primary key", "varchar(20)", "char(2)", "varchar(18)", "int", "text", "text",
                             "varchar(20)", "varchar(20)", "varchar(15)", "varchar(50)", "varchar(100)", "char(6)", "clob"});
         }, kVariedCsv, true},
        {"a balance with a leading zero, read back as a number", [](db::Database&) {},
         QStringLiteral("姓名,余额\n甲,007\n"), false},
        {"dates declared as dates", [&shape](db::Database& d) {
             // SQLite gives a column declared datetime numeric affinity, under which a text that
             // looks like a number is turned into one.
             shape[s::kJoinDateColumn] = shape[s::kEditDateColumn] = "datetime";
             reshapeInfo(d, shape);
         }, kVariedCsv, false},
        {"a real number column", [](db::Database& d) {
             auto real = kProgramsShape;
             // A balance of -20 would come back from a real column as the floating-point number
             // -20.0.
             real[s::kBalanceColumn] = "real";
             reshapeInfo(d, real);
         }, kVariedCsv, false},
        {"a trigger", [](db::Database& d) {
             // The trigger writes to the log and leaves the new record as it is, yet its presence
             // is enough for the rows not to be kept.
             d.Execute("create table log(x); create trigger t after insert on info begin insert into log values(1); end");
         }, kVariedCsv, false},
        {"a unique index", [](db::Database& d) {
             // The index includes the key, which is unique by itself, so it cannot turn a record
             // away; the rows are not kept all the same.
             d.Execute("create unique index u on info(" + s::QuoteIdentifier(s::kNumber) + ", " + s::QuoteIdentifier(s::kName) + ")");
         }, kVariedCsv, false},
        {"a column that puts its default in place of a null", [](db::Database& d) {
             auto shape = kProgramsShape;
             // A null written to this column is stored as 'none', so a kept null would differ from
             // what the table gives back.
             shape[s::kTelColumn] = "text not null on conflict replace default 'none'";
             reshapeInfo(d, shape);
         }, kVariedCsv, false},
        // The copy follows the table's own order of columns, not the record's.
        {"the columns after the key in another order", [](db::Database& d) {
             std::vector<std::size_t> order(s::kInfoColumns.size());
             // Leaves the key first and turns the rest round: of 14 columns the order becomes 0,
             // 13, 12 and so on down to 1.
             for (std::size_t i = 1; i < order.size(); ++i) order[i] = order.size() - i;
             std::string create = "create table info(", columns;
             for (const std::size_t i : order) {
                 const std::string name = s::QuoteIdentifier(s::kInfoColumns[i]);
                 // Whether a comma is needed is judged by `columns` being empty, so this line has
                 // to come before the name is added to it.
                 create += (columns.empty() ? "" : ", ") + name + " " + kProgramsShape[i];
                 columns += (columns.empty() ? "" : ", ") + name;
             }
             // The same list of names serves the insert and the select, so every value goes to the
             // column of its own name although the positions differ.
             d.Execute("alter table info rename to old; " + create + "); insert into info(" + columns + ") select " +
                       columns + " from old; drop table old");
         }, kVariedCsv, true},
        // Numbered past the highest record: the last one was deleted.
        {"keys that go on from records deleted", [](db::Database& d) {
             auto shape = kProgramsShape;
             shape[s::kNumberColumn] = "integer primary key autoincrement";
             reshapeInfo(d, shape);
             // The fixture's record is 1 and this one gets 2 before it is deleted. With
             // autoincrement the number 2 is not given out again, so the next record is 3, while
             // counting on from the highest record present would give 2.
             d.Execute("insert into info(" + s::QuoteIdentifier(s::kName) + ") values('x'); delete from info where " +
                       s::QuoteIdentifier(s::kNumber) + " = (select max(" + s::QuoteIdentifier(s::kNumber) + ") from info)");
         }, kVariedCsv, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f({MakeCustomer("老客户", 7)});
        // Before importAndShow, so that the grid it opens and the import both meet the altered
        // table.
        c.arrange(f.database);
        const Shown shown = importAndShow(f, c.csv);
        EXPECT_EQ(shown.kept, c.kept);
        if (shown.kept) {
            EXPECT_EQ(shown.grid, shown.fresh);
        }
    }
}

}  // namespace
