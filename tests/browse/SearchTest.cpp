// The one-column keyword search, on the file and on the same records on the
// private server: one body for both engines.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QTest>
#include <memory>

#include "browse/RecordGrid.h"
#include "editor/EditorPanel.h"
#include "tests/support/Engines.h"
#include "tests/support/Typing.h"
#include "tests/support/WindowFixture.h"
#include "text/Gbk.h"
#include "ui/StatusPanels.h"

using testing_support::Customer;
using testing_support::Engine;
using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// Runs the same searches against the database file and against a server holding the same records.
// The Search fixture first makes the window's file from these records, then SetUp prepares the
// engine from that file, and each test calls Start itself. SearchFor fills in both boxes and
// presses the button, and Names reads the rows found back from the dataset. The expected lists and
// the total of 7 depend on these records, so changing one shifts the results further down.
std::vector<Customer> SearchData() {
    std::vector<Customer> c = {MakeCustomer("张三", 100), MakeCustomer("李张", 2010), MakeCustomer("ABC", 9810),
                               MakeCustomer("xAbCy", 5),  MakeCustomer("O'Neil", 7),  MakeCustomer("a  b", 8),
                               MakeCustomer("王五", 42)};
    // Only the first and the fourth record get a qq here; the wildcard searches below rely on the
    // others having it empty.
    c[0].qq = "12345";
    c[3].qq = "99";
    return c;
}

QStringList Names(MainWindow& form) {
    QStringList names;
    auto& q = form.records();
    // TextAt counts rows from zero, and column 1 is the name. The text comes as GBK bytes and is
    // converted before it is compared.
    for (int r = 0; r < q.RecordCount(); ++r) names << text::fromGbk(q.TextAt(r, 1));
    return names;
}

// The window on the search's records: the file, or the same records moved
// to the server.
class Search : public ::testing::TestWithParam<Engine> {
protected:
    Search() : w(SearchData()) {}

    void SetUp() override {
        records = std::make_unique<testing_support::EngineDatabase>(GetParam(), w.DbPath());
        if (records->Missing()) CR_REQUIRE_TEST_SERVER(records->Host());
        // The name has to be set before a test calls Start. For the file engine it stays untouched
        // and the window works on its own file.
        if (records->Shared()) w.databaseName = records->Name();
    }

    WindowFixture w;
    // Declared after the window fixture, so it is destroyed first, while the file it was made from
    // is still in the fixture's care.
    std::unique_ptr<testing_support::EngineDatabase> records;
};

void SearchFor(MainWindow& form, const QString& column, const QString& keyword) {
    testing_support::FindIn<QComboBox>(&form, "ComboBoxDB")->setEditText(column);
    testing_support::FindIn<QComboBox>(&form, "ComboBoxSearch")->setEditText(keyword);
    testing_support::FindIn<QPushButton>(&form, "ButtonSearch")->click();
}

TEST_P(Search, FindsWhatLikeFinds) {
    struct Case { QString column; QString keyword; QStringList names; };
    // The keyword works as a LIKE pattern: case is ignored, a quote is plain text, two blanks are
    // not trimmed, and % and _ remain wildcards. % also matches an empty qq, so all 7 records come
    // back, while _ needs at least one character and finds two. Balances are searched as text, so
    // 10 finds 100, 2010 and 9810.
    const Case cases[] = {
        {QStringLiteral("姓名"), QStringLiteral("张"), {QStringLiteral("张三"), QStringLiteral("李张")}},
        {QStringLiteral("姓名"), QStringLiteral("赵"), {}},
        {QStringLiteral("姓名"), QStringLiteral("abc"), {QStringLiteral("ABC"), QStringLiteral("xAbCy")}},
        {QStringLiteral("姓名"), QStringLiteral("'"), {QStringLiteral("O'Neil")}},
        {QStringLiteral("姓名"), QStringLiteral("  "), {QStringLiteral("a  b")}},
        {QStringLiteral("qq"), QStringLiteral("23"), {QStringLiteral("张三")}},
        {QStringLiteral("余额"), QStringLiteral("10"), {QStringLiteral("张三"), QStringLiteral("李张"), QStringLiteral("ABC")}},
        {QStringLiteral("QQ"), QStringLiteral("%"), {QStringLiteral("张三"), QStringLiteral("李张"), QStringLiteral("ABC"),
                                                     QStringLiteral("xAbCy"), QStringLiteral("O'Neil"),
                                                     QStringLiteral("a  b"), QStringLiteral("王五")}},
        {QStringLiteral("QQ"), QStringLiteral("_"), {QStringLiteral("张三"), QStringLiteral("xAbCy")}},
    };
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    for (const auto& c : cases) {
        SearchFor(w.Form(), c.column, c.keyword);
        EXPECT_EQ(Names(w.Form()), c.names) << c.column.toStdString() << " / " << c.keyword.toStdString();
        EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共找到%1 条记录").arg(c.names.size()));
        // The column layout must hold after a search as it does after a reload.
        EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->columnWidth(3), 130);
    }
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

TEST_P(Search, RefusesWhatNamesNoColumn) {
    struct Case { QString column; QString keyword; };
    const Case cases[] = {
        {QStringLiteral("姓名"), QString()},
        {QString(), QStringLiteral("张")},
        {QStringLiteral("姓名 "), QStringLiteral("张")},  // a trailing blank is not trimmed
        {QStringLiteral("nosuch"), QStringLiteral("张")},
    };
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    for (const auto& c : cases) {
        // The texts pile up over the cases, so they are cleared for each one to see just its own
        // message.
        w.dialogs.clear();
        SearchFor(w.Form(), c.column, c.keyword);
        EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("请输入搜索关键词和选中要查询的表...")});
        // A refused search leaves the loaded records alone: all 7 are still there and the status
        // text does not change.
        EXPECT_EQ(w.Form().records().RecordCount(), 7);
        EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共有7 条记录"));
    }
}

TEST_P(Search, CheckUsesTheColumnsTheTableHasNow) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // The column is added after the window has started, yet the search accepts it, in capitals
    // too. The check must therefore ask the table itself and not the list in the combo box.
    records->Exec("alter table info add column extra text");
    SearchFor(w.Form(), QStringLiteral("EXTRA"), QStringLiteral("%"));
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.Find<QComboBox>("ComboBoxDB")->count(), 14);  // the list was filled once, at start-up
}

TEST_P(Search, NavigationAndDoubleClickWorkOnTheRowsFound) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    SearchFor(w.Form(), QStringLiteral("姓名"), QStringLiteral("张"));
    w.Find<QPushButton>("Lastrecord")->click();
    w.Find<QPushButton>("XiaYiTiao")->click();
    // Two records match, so Lastrecord goes to 2 and the next step stays there. RecNo counts the
    // rows found, not the IDs of the records.
    EXPECT_EQ(w.Form().records().RecNo(), 2);
    // A double-click on the title row loads the row under the cursor.
    QHeaderView* titles = w.Find<browse::RecordGrid>("DBGrid1")->horizontalHeader();
    // Five pixels past the start of section 1 lies inside the title of the name column.
    QTest::mouseDClick(titles->viewport(), Qt::LeftButton, {}, QPoint(titles->sectionPosition(1) + 5, 5));
    EXPECT_EQ(w.Find<QLineEdit>("U_Name")->text(), QStringLiteral("李张"));
}

TEST_P(Search, EnterRunsTheSearchOnceTheKeywordChanged) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    MainWindow& f = w.Form();
    QLineEdit* keyword = testing_support::FindIn<QComboBox>(&f, "ComboBoxSearch")->lineEdit();
    keyword->setFocus();
    QTest::keyClick(keyword, Qt::Key_Return);
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&f, "StatusBar1")->text(0), QStringLiteral("共有7 条记录"));  // no default button yet

    // Typed as key presses, because it is the change of the keyword that makes Enter run the
    // search.
    testing_support::TypeText(keyword, QStringLiteral("张"));
    QTest::keyClick(keyword, Qt::Key_Return);
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&f, "StatusBar1")->text(0), QStringLiteral("共找到2 条记录"));

    // Refresh brings back the full list and its count, so the two records found below must come
    // from a new search.
    testing_support::FindIn<QPushButton>(&f, "Refreshdata")->click();
    testing_support::FindIn<editor::EditorPanel>(&f, "GroupBox")->show();
    // Enter in a field of the editor panel also runs the search, with the keyword still in its
    // box.
    QTest::keyClick(testing_support::FindIn<QLineEdit>(&f, "U_Name"), Qt::Key_Enter);
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&f, "StatusBar1")->text(0), QStringLiteral("共找到2 条记录"));
}

TEST_P(Search, AFailingOpenLeavesTheGridEmptyUntilRefresh) {
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // The column exists when checked, but the statement fails: the table is
    // a view now that fails on its first row.
    records->Exec("alter table info rename to info2");
    if (GetParam() == Engine::File) {
        records->Exec("create view info as select * from info2 where raise(abort, 'boom') is null");
    } else {
        // A volatile function is not evaluated while the query is planned, so the error comes when
        // a row is read.
        records->Exec("create function boom() returns boolean volatile language plpgsql as "
                      "'begin raise exception ''boom''; end'");
        records->Exec("create view info as select * from info2 where boom()");
    }
    SearchFor(w.Form(), QStringLiteral("姓名"), QStringLiteral("张"));
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].icon, ui::Icon::Error);
    // The failed statement leaves the dataset closed, and the status text still shows the count of
    // the last load that worked.
    EXPECT_FALSE(w.Form().records().Active());
    EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共有7 条记录"));
}

// Each test above runs once per engine, and EngineName tells the two runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(BothEngines, Search, testing_support::BothEngines(), testing_support::EngineName);

}  // namespace
