// Large and odd values, and a table `info` that is no longer what the program
// expects. The grid shows the rows and draws them, the red-row test never
// throws, both exports work, and a record loaded into the editor and saved
// unchanged keeps its bytes exactly.
#include <gtest/gtest.h>

#include <QPushButton>

#include <QAction>
#include <QPixmap>
#include <QPlainTextEdit>
#include <filesystem>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "maintenance/SqlPanel.h"
#include "tests/faults/FaultSupport.h"
#include "tests/faults/WindowSteps.h"
#include "text/Gbk.h"
#include "text/PasswordDigest.h"
#include "ui/StatusPanels.h"

using testing_support::Customer;
using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

const QString kSaved = QStringLiteral("保存成功!");

// The grid paints every row it shows, and asks the red-row test of each.
std::vector<bool> RedRows(WindowFixture& w) {
    browse::RecordGrid& grid = *w.Find<browse::RecordGrid>("DBGrid1");
    (void)grid.grab();
    std::vector<bool> red;
    for (int row = 0; row < grid.model()->rowCount(); ++row) red.push_back(grid.isRedRow(row));
    return red;
}

// Both exports of every row: the workbook of the grid, and the card of each
// record loaded into the editor. A workbook cell holds at most 32767
// characters: a longer text fails the workbook as a whole, with its message
// and without a file, rather than going over cut short.
void ExportEverything(WindowFixture& w, bool fitsAWorkbook = true) {
    const int rows = w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount();
    w.dialogs.clear();
    const QString workbook = QString::fromStdString(w.folder.File("all.xlsx"));
    w.dialogs.fileNames.push_back(workbook);
    w.Find<QAction>("Excel1")->trigger();
    EXPECT_EQ(w.dialogs.texts(), QStringList{fitsAWorkbook ? kSaved : QStringLiteral("文件导出失败！")});
    EXPECT_EQ(std::filesystem::exists(workbook.toStdString()), fitsAWorkbook);
    for (int row = 0; row < rows; ++row) {
        w.Find<QPushButton>("Refreshdata")->click();
        faults::LoadRecord(w, row);
        const std::string card = w.folder.File("card" + std::to_string(row) + ".txt");
        w.dialogs.clear();
        w.dialogs.fileNames.push_back(QString::fromStdString(card));
        w.Find<QAction>("N12")->trigger();
        EXPECT_TRUE(w.dialogs.boxes.empty()) << row;
        EXPECT_TRUE(std::filesystem::exists(card)) << row;
    }
}

// Every record loaded into the editor and saved as it was.
void LoadAndSaveEach(WindowFixture& w) {
    const int rows = w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount();
    for (int row = 0; row < rows; ++row) {
        w.Find<QPushButton>("Refreshdata")->click();
        faults::LoadRecord(w, row);
        w.dialogs.clear();
        w.Find<QPushButton>("Editrecord")->click();
        EXPECT_TRUE(w.dialogs.boxes.empty()) << row;
    }
}

TEST(OddInput, AMegabyteRemarkAndAHundredThousandCharacterName) {
    WindowFixture w({MakeCustomer("张三", 1)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().tick();
    editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
    const QString name(100000, QChar(0x540D));  // 名
    QString remark;
    for (int line = 0; remark.size() < 1024 * 1024; ++line)
        remark += QStringLiteral("第%1行 remark line\n").arg(line);

    w.Find<QPushButton>("Button_AddDb")->click();
    faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_Name"), name);
    faults::SetField(testing_support::FindIn<QPlainTextEdit>(&panel, "Beizhu"), remark);
    faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_balance"), QStringLiteral("100001"));
    testing_support::FindIn<QPushButton>(&panel, "Insertrecord")->click();
    ASSERT_TRUE(w.dialogs.boxes.empty());

    const auto stored = w.InfoRows(std::string(db::schema::kName) + "," + std::string(db::schema::kRemark));
    ASSERT_EQ(stored.size(), 2u);
    QString crlf = remark;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EXPECT_EQ(stored[1], text::gbk(name) + "|" + text::gbk(crlf));

    EXPECT_EQ(RedRows(w), (std::vector<bool>{false, true}));
    const std::vector<std::string> before = w.InfoRows();
    LoadAndSaveEach(w);
    EXPECT_EQ(w.InfoRows(), before);
    ExportEverything(w, false);
    EXPECT_GT(std::filesystem::file_size(w.folder.File("card1.txt")), 1024u * 1024u);
}

// Balances at and past the 32-bit limits, and ones that are no number, in a
// balance column declared as an integer and as text.
TEST(OddInput, BalancesAtAndPastThe32BitLimits) {
    const char* balances[] = {"2147483647", "2147483648", "-2147483648", "-2147483649",
                              "99999999999999999999", "abc", "", " 12"};
    struct Case {
        const char* type;
        std::vector<bool> red;
    };
    // Only a balance that reads as a 32-bit whole number above 100000 is red.
    const Case cases[] = {
        {"integer", {true, false, false, false, false, false, false, false}},
        {"text", {true, false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<Customer> customers;
        for (const char* balance : balances) {
            Customer customer = MakeCustomer("张三", 0);
            customer.balance = balance;
            customers.push_back(customer);
        }
        WindowFixture w;
        std::filesystem::remove(w.DbPath());
        testing_support::CreateDatabase(w.DbPath(), text::passwordDigest("abc"), customers, c.type);
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().tick();
        ASSERT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 8);
        EXPECT_EQ(RedRows(w), c.red);

        const std::vector<std::string> before = w.InfoRows();
        LoadAndSaveEach(w);
        EXPECT_EQ(w.InfoRows(), before);
        ExportEverything(w);
    }
}

// Control characters, a zero byte and bytes that are no code page 936 in
// every column.
TEST(OddInput, ControlCharactersAndInvalidBytesInEveryColumn) {
    const std::string odd = std::string("\x01\t\r\n\x1b", 5) + std::string(1, '\0') + "\x81\xff\x80\xd5";
    Customer customer;
    for (std::string* value : {&customer.name, &customer.sex, &customer.card, &customer.balance, &customer.joinDate,
                               &customer.editDate, &customer.tel, &customer.mobile, &customer.qq, &customer.email,
                               &customer.address, &customer.postcode, &customer.remark})
        *value = odd;
    WindowFixture w({customer, MakeCustomer("李四", 200000)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().tick();
    ASSERT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 2);
    EXPECT_EQ(RedRows(w), (std::vector<bool>{false, true}));

    const std::vector<std::string> before = w.InfoRows();
    ASSERT_NE(before[0].find(odd), std::string::npos);
    LoadAndSaveEach(w);
    EXPECT_EQ(w.InfoRows(), before);
    ExportEverything(w);
    // The card holds the stored bytes as they are.
    EXPECT_NE(faults::FileBytes(w.folder.File("card0.txt")).find(odd.substr(6)), std::string::npos);
}

// The user changes `info` itself through the SQL editor. Whatever shape it
// takes, the program keeps running, says what fails, and writes nothing
// half-way.
TEST(OddInput, TableInfoAlteredOrDroppedThroughTheSqlEditor) {
    struct Case {
        const char* what;
        std::vector<std::string> statements;  // run one after the other
        int columns;                          // of the grid afterwards; -1: no table info
        std::vector<bool> red;
        QString loadError;  // of the double-click on the last row, if it fails
        int rowsAfterAdd;
        QString addError;  // of the add, if it fails
    };
    const auto MissingColumn = [](const char* column) {
        return QStringLiteral("数据表 info 中没有字段“%1”,无法读取或保存记录.").arg(QString::fromUtf8(column));
    };
    const std::string remark(db::schema::kRemark);
    const Case cases[] = {
        {"a column more", {"alter table info add column extra text"}, 15, {false, true}, {}, 3, {}},
        {"a column less", {"alter table info drop column " + remark}, 13, {false, true}, MissingColumn("备注"), 2,
         MissingColumn("备注")},
        {"one column", {"alter table info rename to old", "create table info(a)", "insert into info values(7)"}, 1,
         {false}, MissingColumn("编号"), 1, MissingColumn("编号")},
        {"renamed away", {"alter table info rename to old"}, -1, {}, {}, 0, QStringLiteral("no such table: info.")},
        {"dropped", {"drop table info"}, -1, {}, {}, 0, QStringLiteral("no such table: info.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 200000)});
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().tick();
        maintenance::SqlPanel& sql = *w.Find<maintenance::SqlPanel>("SQLRun");
        for (const std::string& statement : c.statements) {
            w.dialogs.clear();
            testing_support::FindIn<QPlainTextEdit>(&sql, "MemoSql")->setPlainText(text::fromGbk(statement));
            testing_support::FindIn<QPushButton>(&sql, "ButtonSqlRun")->click();
        }
        editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
        if (c.columns < 0) {
            EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("no such table: info.")});
            EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 0);
            // Moving on a grid that could not load says so and moves nothing.
            w.dialogs.clear();
            w.Find<QPushButton>("Lastrecord")->click();
            EXPECT_EQ(w.dialogs.texts(),
                      QStringList{QStringLiteral("ASQLite3Query1: Cannot perform this operation on a closed dataset.")});
        } else {
            EXPECT_TRUE(w.dialogs.boxes.empty());
            EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->columnCount(), c.columns);
            EXPECT_EQ(RedRows(w), c.red);
            w.Find<QPushButton>("Lastrecord")->click();
            browse::RecordGrid* grid = w.Find<browse::RecordGrid>("DBGrid1");
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                               grid->visualRect(grid->model()->index(grid->model()->rowCount() - 1, 0)).center());
            EXPECT_EQ(w.dialogs.texts(), c.loadError.isEmpty() ? QStringList{} : QStringList{c.loadError});
        }
        // Adding stores a whole record or, when the table cannot take it,
        // rolls back and says why.
        w.dialogs.clear();
        w.Find<QPushButton>("Button_AddDb")->click();
        faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_Name"), QStringLiteral("王五"));
        testing_support::FindIn<QPushButton>(&panel, "Insertrecord")->click();
        EXPECT_EQ(w.dialogs.texts(), c.addError.isEmpty() ? QStringList{} : QStringList{c.addError});
        EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), c.rowsAfterAdd);
        // The workbook takes whatever the grid holds; the card, the editor's fields.
        w.dialogs.clear();
        w.dialogs.fileNames.push_back(QString::fromStdString(w.folder.File("all.xlsx")));
        w.Find<QAction>("Excel1")->trigger();
        EXPECT_EQ(w.dialogs.texts(), QStringList{c.columns < 0 ? QStringLiteral("文件导出失败！") : kSaved});
        w.dialogs.clear();
        w.dialogs.fileNames.push_back(QString::fromStdString(w.folder.File("card.txt")));
        testing_support::FindIn<QAction>(&panel, "N12")->trigger();
        EXPECT_TRUE(w.dialogs.boxes.empty());
        EXPECT_TRUE(std::filesystem::exists(w.folder.File("card.txt")));
        EXPECT_EQ(testing_support::QueryRows(w.DbPath(), "pragma integrity_check"), std::vector<std::string>{"ok"});
    }
}

}  // namespace
