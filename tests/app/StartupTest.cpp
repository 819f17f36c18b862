// Start-up: the database check, the password and the first load.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "browse/RecordGrid.h"
#include "tests/support/Typing.h"
#include "tests/support/WindowFixture.h"
#include "text/PasswordDigest.h"
#include "ui/PasswordPrompt.h"
#include "ui/StatusPanels.h"
#include "app/startup/InstanceLock.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// The balances take in a small, a large and a negative amount, and only the third customer passes
// the extra "女" argument. Tests that use this list expect a record count of 3, so adding a
// customer here means changing those numbers too.
std::vector<testing_support::Customer> ThreeCustomers() {
    return {MakeCustomer("张三", 50), MakeCustomer("李四", 200000), MakeCustomer("王五", -20, "女")};
}

TEST(Startup, RightPasswordLoadsEveryRecord) {
    WindowFixture w(ThreeCustomers(), "abc");
    ASSERT_EQ(w.Start("abc"), MainWindow::Outcome::Running);
    // Stops the test here if no prompt was recorded, because the next lines index prompts[0].
    ASSERT_EQ(w.dialogs.prompts.size(), 1u);
    EXPECT_EQ(w.dialogs.prompts[0].caption, QStringLiteral("请输入管理密码"));
    EXPECT_EQ(w.dialogs.prompts[0].label, QStringLiteral("PassWord:"));
    EXPECT_EQ(w.dialogs.prompts[0].maxBytes, 255);
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.Form().windowTitle(), QStringLiteral("客户信息管理系统 V1.5.20091207"));
    EXPECT_EQ(w.Form().records().RecordCount(), 3);
    EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共有3 条记录"));
    // The wheel hook goes with a successful load: LoadFailuresAreSkippedSilently expects it to be
    // absent when the records cannot be read.
    EXPECT_TRUE(w.Find<browse::RecordGrid>("DBGrid1")->wheelHookInstalled());
    auto* columns = w.Find<QComboBox>("ComboBoxDB");
    ASSERT_EQ(columns->count(), 14);
    EXPECT_EQ(columns->itemText(1), QStringLiteral("姓名"));
    EXPECT_EQ(columns->itemText(9), QStringLiteral("QQ"));
    // The preselected column is the entry at index 1, not the first one in the list.
    EXPECT_EQ(columns->currentText(), QStringLiteral("姓名"));
}

TEST(Startup, PasswordOutcomes) {
    struct Case {
        const char* stored;  // password whose digest is stored
        std::string typed;   // "" is also what Cancel gives
        bool loggedIn;
    };
    // The last row's literals are split after \xC5 because a hex escape takes in every hex digit
    // that follows, so a, b and c would become part of it. That row shows that letter case is
    // still ignored when the password also holds bytes outside ASCII.
    const Case cases[] = {
        {"abc", "abc", true},
        {"abc", "ABC", true},   // capitals log in like small letters
        {"abc", "abd", false},
        {"abc", "", false},     // Cancel
        {"", "", true},         // Cancel opens a database whose password is empty
        {"\xD5\xC5" "abc", "\xD5\xC5" "aBc", true},
    };
    for (const auto& c : cases) {
        // Each case gets its own fixture, so neither the stored digest nor the recorded boxes
        // carry over from the case before.
        WindowFixture w(std::vector<testing_support::Customer>{}, c.stored);
        const auto outcome = w.Start(c.typed);
        EXPECT_EQ(outcome == MainWindow::Outcome::Running, c.loggedIn) << c.stored << " / " << c.typed;
        if (!c.loggedIn) {
            EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("密码错误...")});
            EXPECT_EQ(w.dialogs.boxes.front().caption, QStringLiteral("客户信息管理系统"));
            EXPECT_EQ(w.dialogs.boxes.front().icon, ui::Icon::None);
        }
    }
}

TEST(Startup, MissingDatabaseIsReportedAndNotCreated) {
    testing_support::TestFolder folder;
    // The form is given neither of these two objects, yet its message ends up in dialogs, so both
    // must exist before start() runs. Declared before the form, they are also destroyed after it.
    ui::ScriptedDialogs dialogs;
    ui::RecordingPlatform platform;
    MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(form.start(), MainWindow::Outcome::RunningWithoutData);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("没有发现数据库,程序已经损坏.")});
    EXPECT_TRUE(dialogs.prompts.empty());
    // SQLite by default creates a file that it is asked to open and cannot find, so start-up has
    // to notice the absence before opening.
    EXPECT_FALSE(std::filesystem::exists(folder.File("db.db")));
    EXPECT_EQ(testing_support::FindIn<QComboBox>(&form, "ComboBoxDB")->count(), 0);
    // A combo box without items can show text only when it is editable, so this default does not
    // depend on the column list having been filled.
    EXPECT_EQ(testing_support::FindIn<QComboBox>(&form, "ComboBoxDB")->currentText(), QStringLiteral("姓名"));
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&form, "StatusBar1")->text(0), QString());
    EXPECT_FALSE(form.records().Active());
}

TEST(Startup, DamagedDatabasesEndTheProgramWithoutAskingThePassword) {
    struct Case {
        const char* name;
        std::string sql;  // applied to a good db.db; empty: see `file`
        std::string file;  // replaces db.db with these bytes
        QString box;
        ui::Icon icon;
    };
    // An empty and a null digest share one message, without an icon. The other cases show the
    // error text of the step that failed, with the error icon. In "no row 0" the digest is still
    // there, but under ID 1, so the lookup finds no row; in "no passwords column" row 0 exists but
    // lacks the field.
    const Case cases[] = {
        {"empty digest", "update passinfo set passwords=''", "",
         QStringLiteral("密码字段被破坏了,程序拒绝访问数据库..."), ui::Icon::None},
        {"null digest", "update passinfo set passwords=null", "",
         QStringLiteral("密码字段被破坏了,程序拒绝访问数据库..."), ui::Icon::None},
        {"no passinfo", "drop table passinfo", "", QStringLiteral("no such table: passinfo."), ui::Icon::Error},
        {"no row 0", "update passinfo set ID=1", "",
         QStringLiteral("Could not convert variant of type (Null) into type (String)"), ui::Icon::Error},
        {"no passwords column", "drop table passinfo; create table passinfo(ID integer, pw text); "
                                "insert into passinfo values(0,'x')", "",
         QStringLiteral("PassQuery: Field 'passwords' not found."), ui::Icon::Error},
        {"text file", "", "this is not a database, just some text\n", QStringLiteral("file is not a database."),
         ui::Icon::Error},
    };
    for (const auto& c : cases) {
        WindowFixture w({MakeCustomer("张三", 1)});
        if (!c.sql.empty()) testing_support::ExecSql(w.DbPath(), c.sql);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before Start reads it.
        if (!c.file.empty()) std::ofstream(w.DbPath(), std::ios::trunc) << c.file;
        EXPECT_EQ(w.Start(), MainWindow::Outcome::Ended) << c.name;
        EXPECT_TRUE(w.dialogs.prompts.empty()) << c.name;
        ASSERT_EQ(w.dialogs.boxes.size(), 1u) << c.name;
        EXPECT_EQ(w.dialogs.boxes[0].text, c.box) << c.name;
        EXPECT_EQ(w.dialogs.boxes[0].icon, c.icon) << c.name;
    }
}

TEST(Startup, FirstPasswordRowCountsAndCapitalHexNeverMatches) {
    {
        WindowFixture w(std::vector<testing_support::Customer>{}, "abc");
        // Now two rows have ID 0: the digest of "abc" from the fixture, then that of "xyz".
        // Logging in with "abc" shows that the earlier row decides.
        testing_support::ExecSql(w.DbPath(), "insert into passinfo values(0, '" + text::passwordDigest("xyz") + "')");
        EXPECT_EQ(w.Start("abc"), MainWindow::Outcome::Running);
    }
    {
        WindowFixture w(std::vector<testing_support::Customer>{}, "abc");
        // Letter case is ignored in the typed password but not in the stored digest: with its hex
        // letters in capitals, even the right password is refused.
        testing_support::ExecSql(w.DbPath(), "update passinfo set passwords=upper(passwords)");
        EXPECT_EQ(w.Start("abc"), MainWindow::Outcome::Ended);
    }
}

TEST(Startup, LoadFailuresAreSkippedSilently) {
    WindowFixture w(std::vector<testing_support::Customer>{});
    // Only the customer table goes. The password table stays, so the login succeeds and the
    // failure comes later, in the load.
    testing_support::ExecSql(w.DbPath(), "drop table info");
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.Find<QComboBox>("ComboBoxDB")->count(), 0);
    EXPECT_FALSE(w.Form().records().Active());
    // A failed load leaves the panel blank, while a table that was read and found empty shows a
    // count of 0, as EmptyTableShowsZeroRecords expects.
    EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QString());
    EXPECT_FALSE(w.Find<browse::RecordGrid>("DBGrid1")->wheelHookInstalled());
}

TEST(Startup, EmptyTableShowsZeroRecords) {
    WindowFixture w(std::vector<testing_support::Customer>{});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共有0 条记录"));
    EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 0);
}

TEST(PasswordPrompt, MasksAndHoldsAtMost255BytesOfCodePage936) {
    ui::PasswordPrompt prompt(QStringLiteral("请输入管理密码"), QStringLiteral("PassWord:"), 255);
    EXPECT_EQ(prompt.input()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(prompt.input(), QString(300, QLatin1Char('a')));
    // Each "a" takes one byte, so 255 of the 300 keystrokes are kept and the rest are dropped.
    EXPECT_EQ(prompt.input()->text().size(), 255);
    prompt.input()->clear();
    // Chinese characters take two bytes each: 127 of them fit, the 128th does not.
    testing_support::TypeText(prompt.input(), QString(130, QChar(0x5F20)));
    // 127 characters use 254 bytes. One byte is still free, but the next character would bring the
    // total to 256, so it is refused whole rather than cut in half.
    EXPECT_EQ(prompt.input()->text().size(), 127);
}

// --- one program per database --------------------------------------------------

std::string Bytes(const std::string& path) {
    // Binary mode keeps the bytes unchanged for comparison. A file that cannot be opened yields an
    // empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StartupLock, ASecondProgramOnTheDatabaseEndsBeforeOpeningIt) {
    WindowFixture w(ThreeCustomers());
    const std::string before = Bytes(w.DbPath());
    app::InstanceLock other;
    // This object plays the other program from within the same process. It has to take the same
    // path that start-up locks, the database name plus ".lock".
    ASSERT_EQ(other.acquire(w.folder.File("db.db.lock")), app::InstanceLock::Result::Held);

    EXPECT_EQ(w.Start(), MainWindow::Outcome::Ended);

    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("数据库已在另一个窗口中打开,本程序将退出。")});
    EXPECT_TRUE(w.dialogs.prompts.empty());
    EXPECT_FALSE(w.Form().database().Connected());
    // The refused start has left the database file byte for byte as it was.
    EXPECT_EQ(Bytes(w.DbPath()), before);

    // Once the other program has ended, the database opens.
    other.release();
    w.dialogs.clear();
    EXPECT_EQ(w.Start(), MainWindow::Outcome::Running);
    EXPECT_EQ(w.Form().records().RecordCount(), 3);
}

TEST(StartupLock, TheRunningProgramHoldsTheLockUntilItEnds) {
    WindowFixture w(ThreeCustomers());
    const std::string lockFile = w.folder.File("db.db.lock");
    // A lock file that an ended program left is no lock.
    std::ofstream(lockFile) << "left behind";
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);

    app::InstanceLock second;
    // The failed attempt leaves the object without a lock, so the same object can try again at the
    // end of the test.
    EXPECT_EQ(second.acquire(lockFile), app::InstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.held());

    // A start that ends (here on a wrong password) gives the lock up at once.
    w.dialogs.clear();
    EXPECT_EQ(w.Start("wrong"), MainWindow::Outcome::Ended);
    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("密码错误...")});
    // The file itself is removed on release, even though it already existed before the first
    // start.
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    EXPECT_EQ(second.acquire(lockFile), app::InstanceLock::Result::Held);
}

TEST(StartupLock, AFolderThatCannotHoldALockDoesNotKeepTheProgramOut) {
    app::InstanceLock lock;
    // A lock file that cannot be created gives Unavailable rather than HeldElsewhere, so a caller
    // can tell this case from a database that is already in use.
    EXPECT_EQ(lock.acquire("/nonexistent-folder/db.db.lock"), app::InstanceLock::Result::Unavailable);
    EXPECT_FALSE(lock.held());
}

}  // namespace
