// The workbook export, read back from the saved package: layout, cell kinds,
// texts, the grid's cursor, and what a failure or a cancel leaves behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProgressDialog>
#include <filesystem>
#include <fstream>
#include <set>

#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "export/WorkbookExport.h"
#include "export/WorkbookWriter.h"
#include "tests/export/SheetReader.h"
#include "tests/support/Engines.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "text/Gbk.h"
#include "ui/Messages.h"
#include "ui/Platform.h"
#include "ui/testing/RecordingPlatform.h"
#include "ui/testing/ScriptedDialogs.h"
#include "tests/support/Leftovers.h"
#include "browse/DatasetModel.h"
#include "browse/RecordGrid.h"

namespace {

using testing_support::Engine;

using export_tests::ReadSheet;
using export_tests::Sheet;
using testing_support::Customer;
using testing_support::MakeCustomer;

// Customer fields hold code page 936 bytes while sheet texts are compared as QString, so literals
// need one helper for each side.
std::string Gbk(const char* utf8) { return text::gbk(QString::fromUtf8(utf8)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A customer with every column filled, each value telling its column apart.
Customer FullCustomer(const char* name, long long balance, int n) {
    // Keep n to a single digit: it is appended to "2009-12-0", so 1 gives "2009-12-01" but 10
    // would give "2009-12-010".
    Customer c = MakeCustomer(name, balance);
    const std::string tag = std::to_string(n);
    c.card = "card" + tag;
    c.joinDate = "2009-12-0" + tag;
    c.editDate = "2010-01-0" + tag;
    c.tel = "tel" + tag;
    c.mobile = "mobile" + tag;
    c.qq = "qq" + tag;
    c.email = "mail" + tag + "@example.com";
    c.address = Gbk("北京市") + tag;
    c.postcode = "postcode" + tag;
    c.remark = Gbk("备注") + tag;
    return c;
}

// Mirrors FullCustomer as the sheet should show it. The number is both the record's number and the
// tag, so a customer built with n must be the n-th one inserted.
QStringList FullRow(int number, const char* name, long long balance) {
    const QString tag = QString::number(number);
    return {tag, U(name), U("男"), "card" + tag, QString::number(balance), "2009-12-0" + tag, "2010-01-0" + tag,
            "tel" + tag, "mobile" + tag, "qq" + tag, "mail" + tag + "@example.com", U("北京市") + tag,
            "postcode" + tag, U("备注") + tag};
}

// The order here matches FullRow and fixes the literal column indexes used below: 1 is the name, 7
// the telephone and 13 the remark.
QStringList InfoHeader() {
    return {U("编号"), U("姓名"), U("性别"), U("身份证"), U("余额"), U("加入时间"), U("编辑时间"),
            U("电话"), U("手机"),  U("QQ"),  U("邮箱"),  U("地址"),   U("邮编"),     U("备注")};
}

// Records the grid's view of the cursor: the row after each move it is told of.
class CursorLog : public db::DatasetObserver {
public:
    // The dataset calls back into this object until the destructor removes it, so a log must not
    // outlive its dataset. Moves made before construction are not recorded.
    explicit CursorLog(db::Dataset& dataset) : dataset_(dataset) { dataset_.AddObserver(this); }
    ~CursorLog() override { dataset_.RemoveObserver(this); }
    void DatasetOpened() override {}
    void DatasetClosed() override {}
    void CurrentRowChanged() override { rows.push_back(dataset_.RecNo()); }
    std::vector<int> rows;

private:
    db::Dataset& dataset_;
};

// File descriptors run out once the save dialog has answered and are back
// when the export shows its box: every open in between fails. The box itself
// may need descriptors, and so does the sanitizer's check of the call that
// shows it.
class NoFreeDescriptorsUntilABox : public ui::Dialogs {
public:
    explicit NoFreeDescriptorsUntilABox(ui::Dialogs& next) : next_(next) {
        // Installing this object comes first, so that the warm-up box below is routed to its own
        // showBox.
        ui::setDialogs(this);
        // UndefinedBehaviorSanitizer checks the object behind a virtual call
        // once per type and opens a pipe to do so: the type is checked now,
        // while there are descriptors.
        warming_ = true;
        ui::showBox(QString(), QString(), ui::Icon::None);
        warming_ = false;
    }
    ~NoFreeDescriptorsUntilABox() override {
        // If no box was ever shown the limit is still lowered here, and it would stay so for the
        // rest of the test process.
        Lift();
        ui::setDialogs(&next_);
    }

    std::optional<QString> askSaveFileName(const ui::SaveRequest& request) override {
        // The wrapped dialog answers before the descriptors go, so the shortage begins with the
        // export's own work.
        std::optional<QString> chosen = next_.askSaveFileName(request);
        Exhaust();
        return chosen;
    }
    ui::Button showBox(const ui::Box& box) override {
        // The warm-up box is answered here and not passed on, because the scripted dialogs would
        // record it and ExpectOnlyBox counts every recorded box.
        if (warming_) return ui::Button::Ok;
        Lift();
        return next_.showBox(box);
    }
    std::string askPassword(const QString& caption, const QString& label, int maxBytes) override {
        return next_.askPassword(caption, label, maxBytes);
    }

private:
    void Exhaust() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // open returns the lowest free number, so every number below it is in use. The soft limit
        // is one above the highest number allowed: if 0 to 11 are taken, open gives 12, and a
        // limit of 12 leaves nothing to hand out. Descriptors already open keep working.
        const int lowestFree = open("/dev/null", O_RDONLY);
        close(lowestFree);
        rlimit limit = saved_;
        // Lowering just the soft limit lets Lift raise it again without privileges; the hard limit
        // keeps its saved value.
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &limit);
        exhausted_ = true;
    }
    void Lift() {
        // saved_ is all zero until Exhaust has filled it, so restoring without this check would
        // set both limits to 0. Clearing the flag makes a second call harmless.
        if (exhausted_) setrlimit(RLIMIT_NOFILE, &saved_);
        exhausted_ = false;
    }

    ui::Dialogs& next_;
    rlimit saved_{};
    bool exhausted_ = false;
    bool warming_ = false;
};

// Gives each test its own folder, scripted dialogs, dataset and exporter. A test fills a database,
// opens the query with OpenGrid or Reopen, runs Export and then checks the boxes, the folder and
// the saved sheet. Tests that need special data call CreateDatabase themselves and go straight to
// Reopen, which then uses the local file.
class WorkbookExportTest : public ::testing::Test {
protected:
    std::string DbPath() const { return folder.File("db.db"); }
    QString Path(const std::string& name) const { return QString::fromStdString(folder.File(name)); }

    void OpenGrid(const std::vector<Customer>& customers, std::string_view sql = db::schema::kSelectAll) {
        testing_support::CreateDatabase(DbPath(), "digest", customers);
        records = std::make_unique<testing_support::EngineDatabase>(engine, DbPath());
        Reopen(sql);
    }
    void Reopen(std::string_view sql, db::Params params = {}) {
        // The connection is made on the first call and kept, so later calls merely swap the
        // statement. With a shared engine the database is addressed by the name records gives,
        // otherwise by its path.
        if (!database.Connected()) {
            database.SetFileName(records && records->Shared() ? records->Name() : DbPath());
            database.Open();
        }
        // sql is a view, so the statement is stored in a member that outlives this call; a view of
        // the returned temporary would dangle. The default is recognised by its text, so passing
        // an equal string has the same effect.
        if (sql == db::schema::kSelectAll) sql = selectAll_ = database.SelectAllStatement();
        query.SetSQL(sql);
        query.SetParams(std::move(params));
        query.Open();
    }
    void Export(const QString& chosen) {
        // The answer has to be queued before the export asks for it. With nothing queued the
        // dialog counts as cancelled, which CancelledDialogDoesNothing relies on.
        dialogs.fileNames.push_back(chosen);
        exporter.exportWorkbook();
    }
    std::set<std::string> FolderEntries() const {
        std::set<std::string> names;
        // The iterator leaves out just "." and "..", so a hidden temporary file left behind shows
        // up in the set.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    void ExpectOnlyBox(const QString& caption, const QString& text, ui::Icon icon) {
        // The size is asserted first because the checks below read index 0. A failure leaves this
        // helper but not the calling test. Boxes add up until dialogs.clear(), so tests that
        // export in a loop clear them each round.
        ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.texts().join(" / ").toStdString();
        EXPECT_EQ(dialogs.boxes[0].caption, caption);
        EXPECT_EQ(dialogs.boxes[0].text, text);
        EXPECT_EQ(dialogs.boxes[0].icon, icon);
    }
    void ExpectSaved() { ExpectOnlyBox(U("恭喜"), U("保存成功!"), ui::Icon::Information); }
    void ExpectFailed() { ExpectOnlyBox(ui::applicationTitle(), U("文件导出失败！"), ui::Icon::None); }

    // Declaration order matters, as destruction runs backwards: the exporter goes before the query
    // it refers to, the query before its database, and the connection before records and the
    // folder that hold the data.
    testing_support::TestFolder folder;
    Engine engine = Engine::File;
    std::unique_ptr<testing_support::EngineDatabase> records;
    std::string selectAll_;
    ui::ScriptedDialogs dialogs;
    ui::RecordingPlatform platform;
    db::Database database;
    db::Dataset query{database, "ASQLite3Query1"};
    exporting::WorkbookExport exporter{query, nullptr, nullptr};
};

// The export on either engine: the file, and the same records on the server.
class EngineWorkbookExportTest : public WorkbookExportTest, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override {
        // The engine has to be chosen before OpenGrid runs, since that is where it is passed on to
        // create the records.
        engine = GetParam();
        if (engine == Engine::Server) CR_REQUIRE_TEST_SERVER(testserver::Host());
    }
};

TEST_P(EngineWorkbookExportTest, WritesHeaderThenEveryRecordWithNumbersAsNumbers) {
    OpenGrid({FullCustomer("张三", 120, 1), FullCustomer("Li Si", -5, 2), FullCustomer("王五", 0, 3)});
    Export(Path("out.xlsx"));

    ExpectSaved();
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    // The proposed name and suffix are merely offered to the user; the file is still written under
    // the chosen name, out.xlsx.
    EXPECT_EQ(dialogs.saveRequests[0].proposedName, U("db.xls"));
    EXPECT_EQ(dialogs.saveRequests[0].defaultSuffix, U("txt"));

    const Sheet sheet = ReadSheet(Path("out.xlsx"));
    ASSERT_EQ(sheet.error, QString());
    // Three records and the header make four rows, so record n sits in sheet row n + 1.
    ASSERT_EQ(sheet.rows.size(), 4u);
    EXPECT_EQ(sheet.Row(1), InfoHeader());
    EXPECT_EQ(sheet.Row(2), FullRow(1, "张三", 120));
    EXPECT_EQ(sheet.Row(3), FullRow(2, "Li Si", -5));
    EXPECT_EQ(sheet.Row(4), FullRow(3, "王五", 0));
    for (int column : {db::schema::kNumberColumn, db::schema::kBalanceColumn}) {
        // Sheet row 3 is the second record, with number 2 and balance -5, so a negative value is
        // covered too. A cell without a type attribute is a number by default in this format.
        const auto* cell = sheet.Cell(3, column);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->type.isEmpty() || cell->type == QLatin1String("n")) << cell->type.toStdString();
    }
    EXPECT_EQ(sheet.Cell(3, 1)->type, QLatin1String("inlineStr"));
    // A digit-only text stays a text.
    EXPECT_EQ(sheet.Cell(1, 9)->type, QLatin1String("inlineStr"));

    // No temporary file is left beside the workbook.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "out.xlsx"}));
}

TEST_F(WorkbookExportTest, WalksTheGridsOwnDatasetAndEndsOnTheLastRecord) {
    OpenGrid({MakeCustomer("甲", 1), MakeCustomer("乙", 2), MakeCustomer("丙", 3)});
    // Starting on the second record shows that the export rewinds first; otherwise the sheet and
    // the log would miss record 1. The log is attached afterwards so that this move stays out of
    // it.
    query.MoveBy(1);
    CursorLog log(query);

    Export(Path("out.xlsx"));

    ExpectSaved();
    EXPECT_EQ(log.rows, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(query.RecNo(), 3);
    // The step beyond the last record sets Eof but leaves the cursor on record 3, and the log
    // shows no fourth notification for it.
    EXPECT_TRUE(query.Eof());
}

// The bound grid does not follow the walk row by row: it is moved once, when
// the export ends, to the last record; the event loop runs meanwhile (every
// 4096 rows), so a grid that followed would be moved thousands of times.
TEST_F(WorkbookExportTest, BoundGridCatchesUpOnceAtTheEndOnTheLastRecord) {
    testing_support::CreateDatabase(DbPath(), "digest", {});
    // The recursive query produces x from 1 to 9000 without a table, enough to cross the 4096-row
    // mark twice.
    Reopen("with recursive n(x) as (select 1 union all select x + 1 from n limit 9000) "
           "select x, 'row ' || x from n");
    browse::RecordGrid grid(query);
    grid.resize(400, 300);
    grid.show();
    // Ten steps from record 1 lead to record 11, which is row 10 in the grid because model rows
    // count from 0.
    query.MoveBy(10);
    QCoreApplication::processEvents();
    ASSERT_EQ(grid.currentIndex().row(), 10);
    auto* model = qobject_cast<browse::DatasetModel*>(grid.model());
    ASSERT_NE(model, nullptr);
    std::vector<int> moves;
    // Connected after the grid has settled on row 10, so moves holds just what the export causes.
    QObject::connect(model, &browse::DatasetModel::currentRowMoved, [&](int row) { moves.push_back(row); });
    CursorLog log(query);  // a plain observer still sees every move

    Export(Path("rows.xlsx"));

    ExpectSaved();
    EXPECT_EQ(moves, (std::vector<int>{8999}));
    EXPECT_EQ(grid.currentIndex().row(), 8999);
    EXPECT_EQ(query.RecNo(), 9000);
    // One notification for the rewind to the first record and 8999 for the steps after it.
    EXPECT_EQ(log.rows.size(), 9000u);
    EXPECT_EQ(ReadSheet(Path("rows.xlsx")).rows.size(), 9001u);

    // Outside an export the grid follows each move.
    moves.clear();
    // The export left the cursor on the last record, so First is a real move, to row 0, and Next
    // leads to row 1.
    query.First();
    query.Next();
    EXPECT_EQ(moves, (std::vector<int>{0, 1}));
    EXPECT_EQ(grid.currentIndex().row(), 1);
}

TEST_F(WorkbookExportTest, EmptyTableGivesTheHeaderRowAlone) {
    OpenGrid({});
    Export(Path("out.xlsx"));

    ExpectSaved();
    const Sheet sheet = ReadSheet(Path("out.xlsx"));
    ASSERT_EQ(sheet.error, QString());
    ASSERT_EQ(sheet.rows.size(), 1u);
    EXPECT_EQ(sheet.Row(1), InfoHeader());
}

// The hidden file the workbook is written to first has a short name of its
// own, so any name the folder takes works; leftovers of an export that was
// killed go, and nothing else in the folder is touched.
TEST_F(WorkbookExportTest, LongNameWorksAndLeftoversOfAKilledExportGo) {
    OpenGrid({MakeCustomer("甲", 1)});
    const auto planted = testing_support::PlantLeftovers(folder.Path());
    // 240 letters and the five of ".xlsx" make 245 bytes, ten short of the usual 255-byte limit
    // for a file name. A temporary name made by adding a longer prefix or suffix to it would not
    // fit.
    const std::string name = std::string(240, 'w') + ".xlsx";
    ASSERT_EQ(name.size(), 245u);

    Export(Path(name));

    ExpectSaved();
    const Sheet sheet = ReadSheet(Path(name));
    ASSERT_EQ(sheet.error, QString());
    ASSERT_EQ(sheet.rows.size(), 2u);
    ASSERT_NE(sheet.Cell(2, 1), nullptr);
    EXPECT_EQ(sheet.Cell(2, 1)->Text(), U("甲"));
    EXPECT_EQ(testing_support::Remaining(folder.Path(), planted), std::vector<std::string>{});
    EXPECT_EQ(testing_support::Disturbed(folder.Path(), planted), std::vector<std::string>{});
}

TEST_F(WorkbookExportTest, SearchResultGivesExactlyTheFoundRows) {
    OpenGrid({MakeCustomer("甲", 50), MakeCustomer("乙", 150), MakeCustomer("丙", 250), MakeCustomer("丁", 10),
              MakeCustomer("戊", 350)});
    // Balances 150, 250 and 350 pass the bound of 100, which picks the second, third and fifth
    // customer.
    Reopen("select * from info where " + std::string(db::schema::kBalance) + " > ?", {100LL});
    ASSERT_EQ(query.RecordCount(), 3);

    Export(Path("found.xlsx"));

    ExpectSaved();
    const Sheet sheet = ReadSheet(Path("found.xlsx"));
    ASSERT_EQ(sheet.error, QString());
    ASSERT_EQ(sheet.rows.size(), 4u);
    EXPECT_EQ(sheet.Row(1), InfoHeader());
    // The first column is the record's own number, not a running count, so it jumps from 3 to 5
    // further down. Comparing five columns is enough to tell the records apart.
    EXPECT_EQ(sheet.Row(2).mid(0, 5), (QStringList{"2", U("乙"), U("男"), "", "150"}));
    EXPECT_EQ(sheet.Row(3).mid(0, 5), (QStringList{"3", U("丙"), U("男"), "", "250"}));
    EXPECT_EQ(sheet.Row(4).mid(0, 5), (QStringList{"5", U("戊"), U("男"), "", "350"}));
}

TEST_F(WorkbookExportTest, NullCellStaysEmptyAndTheCellsToItsRightKeepTheirColumns) {
    testing_support::CreateDatabase(DbPath(), "digest", {FullCustomer("张三", 120, 1), FullCustomer("李四", 7, 2)});
    // The nulls are written before the query is opened, so the result set already contains them.
    testing_support::ExecSql(DbPath(), "update info set " + std::string(db::schema::kTel) + " = null, " +
                                           std::string(db::schema::kBalance) + " = null where " +
                                           std::string(db::schema::kNumber) + " = 1");
    Reopen(db::schema::kSelectAll);
    Export(Path("out.xlsx"));

    ExpectSaved();
    const Sheet sheet = ReadSheet(Path("out.xlsx"));
    ASSERT_EQ(sheet.error, QString());
    QStringList expected = FullRow(1, "张三", 120);
    expected[db::schema::kBalanceColumn] = QString();
    expected[7] = QString();
    EXPECT_EQ(sheet.Row(2), expected);
    // Row gives an empty text both for a missing cell and for a cell with empty text, so the
    // comparison above cannot tell them apart. Cell can: a null must write no cell at all.
    EXPECT_EQ(sheet.Cell(2, db::schema::kBalanceColumn), nullptr);
    EXPECT_EQ(sheet.Cell(2, 7), nullptr);
    EXPECT_EQ(sheet.Row(3), FullRow(2, "李四", 7));
}

TEST_F(WorkbookExportTest, CellKindFollowsTheDeclaredType) {
    testing_support::CreateDatabase(DbPath(), "digest", {});
    testing_support::ExecSql(DbPath(),
                             "create table kinds(i integer, f float, d date, t text, n integer);"
                             "insert into kinds values(7, 2.5, '2009-12-07', '8', null);");
    // The date and the text '8' must come out as texts and the integer and float as numbers, so
    // the digits in a value do not decide its kind.
    Reopen("select * from kinds");
    Export(Path("kinds.xlsx"));

    ExpectSaved();
    const Sheet sheet = ReadSheet(Path("kinds.xlsx"));
    ASSERT_EQ(sheet.error, QString());
    struct Expected { int column; bool number; const char* text; };
    for (const Expected& e : {Expected{0, true, "7"}, Expected{1, true, "2.5"}, Expected{2, false, "2009-12-07"},
                              Expected{3, false, "8"}}) {
        SCOPED_TRACE(e.column);
        const auto* cell = sheet.Cell(2, e.column);
        ASSERT_NE(cell, nullptr);
        // One comparison covers both directions: a number must not be inlineStr, and a text must
        // be.
        EXPECT_EQ(cell->type == QLatin1String("inlineStr"), !e.number) << cell->type.toStdString();
        EXPECT_EQ(cell->Text(), QLatin1String(e.text));
    }
    // The null in column n leaves no cell, although the column is declared as integer.
    EXPECT_EQ(sheet.Cell(2, 4), nullptr);
}

// Each text reads back from the sheet as its code page 936 bytes mean it:
// invalid bytes as U+FFFD, nothing else lost or moved, and the sheet stays
// well-formed XML whatever control characters the text holds.
TEST_F(WorkbookExportTest, TextsReadBackAsTheProgramShowsThem) {
    struct Case {
        const char* what;
        std::string bytes;
        QString expected;
    };
    // Some literals are split, as in "a\xFF" "b", because a hex escape takes in every hex digit
    // that follows and would swallow the b. The case with a NUL passes its length of 3, since a
    // plain C string would end after the a.
    const std::vector<Case> cases = {
        {"chinese", Gbk("张三 路1号"), U("张三 路1号")},
        {"euro sign", "\x80", U("€")},
        // 0xFF names no character: it shows as U+FFFD, not as an invisible
        // private-use character; the user-defined area FE 80 is a character.
        {"byte 0xFF", "a\xFF" "b", U("a\uFFFDb")},
        {"bytes ff fe 80", "\xFF\xFE\x80", U("\uFFFD\uE844")},
        {"bad second byte", "\x81\x7F" "z", U("\uFFFD\x7Fz")},
        {"half character at the end", "ab\xB0", U("ab\uFFFD")},
        // Nothing of the cut-off character above reaches this cell.
        {"lead byte then ascii", "\xB0" "ab", U("\u766E" "b")},
        {"control characters", "a\x01" "b\x1F" "c\td\r\ne", U("a\x01" "b\x1F" "c\td\r\ne")},
        {"nul", std::string("a\0b", 3), QString::fromUtf16(u"a\u0000b", 3)},
        {"literal escape", "_x0041_ _x00e9_ _x12", U("_x0041_ _x00e9_ _x12")},
        {"escape in chinese text", Gbk("张_x0041_"), U("张_x0041_")},
        {"xml specials", "<&>\"'", U("<&>\"'")},
        {"blanks kept", "  lead and trail  ", U("  lead and trail  ")},
    };
    std::vector<Customer> customers;
    for (const Case& c : cases) {
        Customer customer = MakeCustomer("x", 0);
        customer.remark = c.bytes;
        customers.push_back(customer);
    }
    testing_support::CreateDatabase(DbPath(), "digest", customers);
    // The text comes first and the number right after it, so damage that spilled out of a text
    // would show in the next cell. Sorting by number keeps the rows in the order of cases.
    Reopen("select " + std::string(db::schema::kRemark) + ", " + std::string(db::schema::kNumber) +
           " from info order by " + std::string(db::schema::kNumber));
    Export(Path("texts.xlsx"));

    ExpectSaved();
    const Sheet sheet = ReadSheet(Path("texts.xlsx"));
    ASSERT_EQ(sheet.error, QString());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Sheet rows count from 1 and the header takes the first, so case 0 is in row 2 and its
        // number is 1.
        const int row = static_cast<int>(i) + 2;
        const auto* cell = sheet.Cell(row, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->Text(), c.expected);
        EXPECT_EQ(sheet.Row(row).value(1), QString::number(i + 1));
    }
}

TEST_F(WorkbookExportTest, SavedUnderTheChosenNameUnchanged) {
    OpenGrid({MakeCustomer("张三", 1)});
    for (const char* name : {"db.xls", "报表.txt", "no suffix", "old.xlsx"}) {
        SCOPED_TRACE(name);
        // ExpectOnlyBox wants exactly one box, so the one from the previous name has to go.
        dialogs.clear();
        const QString path = Path(name);
        const bool existed = std::string(name) == "old.xlsx";
        if (existed) {
            // The stream is a temporary that closes at the end of this statement, so the file
            // exists and is complete before its permissions are set.
            std::ofstream(path.toStdString()) << "an older file that is much longer than nothing";
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        }
        Export(path);

        ExpectSaved();
        const Sheet sheet = ReadSheet(path);
        ASSERT_EQ(sheet.error, QString());
        EXPECT_EQ(sheet.Row(2).value(1), U("张三"));
        if (existed) {
            // The replaced file must keep mode 0640. Qt also reports what the current user may do,
            // and the test owns the file, so ReadUser and WriteUser appear besides the three flags
            // set above.
            EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                    QFile::ReadUser | QFile::WriteUser);
        }
    }
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "db.xls", "报表.txt", "no suffix", "old.xlsx"}));
}

TEST_F(WorkbookExportTest, UnwritableFolderFailsAndLeavesNoFile) {
    OpenGrid({MakeCustomer("张三", 1)});
    // A regular file in place of the folder makes the path unusable even for root, whom permission
    // bits would not stop.
    std::ofstream(folder.File("afile")) << "a regular file, not a folder";

    Export(Path("afile/out.xlsx"));

    ExpectFailed();
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "afile"}));
}

// The format holds at most 32767 characters in a cell; a longer text fails the
// whole export and leaves any file of the chosen name as it was.
TEST_F(WorkbookExportTest, TextOverTheCellLimitFailsAndKeepsTheOldFile) {
    struct Case {
        const char* what;
        // The unit is in bytes but count is in characters: 32767 times the two-byte 张 is 65534
        // bytes and must still be saved, so the limit cannot be applied to bytes.
        std::string unit;
        int count;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"ascii at the limit", "a", 32767, true},
        {"ascii over the limit", "a", 32768, false},
        {"chinese at the limit", Gbk("张"), 32767, true},
        {"chinese over the limit", Gbk("张"), 32768, false},
    };
    std::vector<Customer> customers;
    for (const Case& c : cases) {
        Customer customer = MakeCustomer("x", 0);
        for (int i = 0; i < c.count; ++i) customer.remark += c.unit;
        customers.push_back(customer);
    }
    testing_support::CreateDatabase(DbPath(), "digest", customers);
    const std::string one = "select * from info where " + std::string(db::schema::kNumber) + " = ?";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        dialogs.clear();
        const QString path = Path("out" + std::to_string(i) + ".xlsx");
        // Every case starts with an existing file, so a success has to replace it and a failure
        // has to leave these three letters.
        std::ofstream(path.toStdString()) << "old";
        // Each case selects its one record by number, so a text over the limit cannot fail the
        // cases that should be saved.
        Reopen(one, {static_cast<long long>(i + 1)});

        Export(path);

        if (c.saved) {
            ExpectSaved();
            const Sheet sheet = ReadSheet(path);
            ASSERT_EQ(sheet.error, QString());
            // Column 13 is the remark. Its full length must come back, so a text cut short would
            // be noticed.
            EXPECT_EQ(sheet.Cell(2, 13)->Text().size(), c.count);
        } else {
            ExpectFailed();
            std::ifstream in(path.toStdString());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
        }
    }
    // The database and one file per case, five in all; a temporary file left by a failed export
    // would raise the count.
    EXPECT_EQ(FolderEntries().size(), 1u + cases.size());
}

TEST_F(WorkbookExportTest, MoreRowsThanTheSheetHoldsFailsAtOnce) {
    testing_support::CreateDatabase(DbPath(), "digest", {});
    // With the header row, one row more than a sheet has.
    Reopen("with recursive n(x) as (select 1 union all select x + 1 from n limit 1048576) select x from n");
    // 1048576 records would just fill a sheet; the header makes it 1048577 rows.
    ASSERT_EQ(query.RecordCount(), 1048576);

    Export(Path("big.xlsx"));

    ExpectFailed();
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db"}));
}

TEST_F(WorkbookExportTest, CancelledDialogDoesNothing) {
    OpenGrid({MakeCustomer("甲", 1), MakeCustomer("乙", 2)});
    // The cursor is put on the second record so that a rewind by the cancelled export would show
    // in RecNo.
    query.Last();

    exporter.exportWorkbook();

    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(query.RecNo(), 2);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db"}));
}

TEST_F(WorkbookExportTest, NoWorkbookAtAllShowsTheExcelBox) {
    OpenGrid({MakeCustomer("甲", 1)});
    {
        // Whatever the export's dialog needs is loaded before descriptors run out.
        QProgressDialog warmUp;
        warmUp.show();
    }
    dialogs.fileNames.push_back(Path("out.xlsx"));
    {
        // The inner scope ends the shortage and puts the scripted dialogs back before the checks,
        // since listing the folder needs a descriptor itself.
        NoFreeDescriptorsUntilABox exhausted(dialogs);
        exporter.exportWorkbook();
    }

    // A workbook that cannot even be started gets this warning and not the usual failure box. The
    // three spaces in the product name are part of the expected text.
    ExpectOnlyBox(U("Microsoft   Excel"), U("系统没有安装Microsoft   Excel"), ui::Icon::Warning);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db"}));
}

// The writer under the dialog: progress every few thousand rows, the rows
// after a progress report still right, a stop that leaves nothing, and a
// dataset reloaded meanwhile (the event loop runs in the callback) fails the
// export instead of mixing two results.
TEST_F(WorkbookExportTest, ProgressReportsStopsAndNoticesAReload) {
    testing_support::CreateDatabase(DbPath(), "digest", {});
    Reopen("with recursive n(x) as (select 1 union all select x + 1 from n limit 9000) "
           "select x, 'row ' || x from n");
    enum class Answer { Go, Stop, Reload };
    struct Case {
        const char* what;
        Answer answer;
        exporting::WorkbookResult result;
    };
    const Case cases[] = {
        {"go on", Answer::Go, exporting::WorkbookResult::Saved},
        {"stop", Answer::Stop, exporting::WorkbookResult::Cancelled},
        {"reload", Answer::Reload, exporting::WorkbookResult::Failed},
    };
    // The same open query serves all three cases. Each export begins at the first record again,
    // wherever the previous one left the cursor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int, int>> reports;
        const auto result = exporting::WriteWorkbook(query, Path("rows.xlsx"), [&](int done, int total) {
            reports.emplace_back(done, total);
            if (c.answer == Answer::Reload) {
                // Reopening runs the same statement and yields the same rows, so the export has to
                // notice the reload itself and cannot rely on the data looking different.
                query.Close();
                query.Open();
            }
            return c.answer != Answer::Stop;
        });
        EXPECT_EQ(result, c.result);
        if (c.answer == Answer::Go) {
            // Reports come at multiples of 4096. The next would be 12288, past the 9000 rows, and
            // there is no closing report for the total.
            EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{4096, 9000}, {8192, 9000}}));
            const Sheet sheet = ReadSheet(Path("rows.xlsx"));
            ASSERT_EQ(sheet.error, QString());
            EXPECT_EQ(sheet.rows.size(), 9001u);
            // Record 4097 is the first one written after a report and sits in row 4098 because of
            // the header.
            EXPECT_EQ(sheet.Row(4098), (QStringList{"4097", "row 4097"}));
            EXPECT_EQ(sheet.Row(9001), (QStringList{"9000", "row 9000"}));
            // The later cases expect the folder to hold the database alone, so the saved file must
            // be removed first.
            ASSERT_TRUE(QFile::remove(Path("rows.xlsx")));
        } else {
            // Both a stop and a reload take effect at the first report; a second pair here would
            // mean the walk had gone on.
            EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{4096, 9000}}));
            EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db"}));
            if (c.answer == Answer::Stop) {
                // The report follows the move to the next record: 4096 rows are done and the
                // cursor is already on 4097. The reload case is left out because reopening changes
                // the cursor.
                EXPECT_EQ(query.RecNo(), 4097);
            }
        }
    }
}

// Runs the TEST_P case once for each engine; the TEST_F cases keep the fixture's default,
// Engine::File.
INSTANTIATE_TEST_SUITE_P(BothEngines, EngineWorkbookExportTest, testing_support::BothEngines(),
                         testing_support::EngineName);

}  // namespace
