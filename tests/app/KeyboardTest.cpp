// The window by the keyboard alone: the grid's keys, the menus' shortcuts and
// a whole task walked without the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Typing.h"
#include "tests/support/WindowFixture.h"
#include "ui/PasswordPrompt.h"
#include "ui/StatusPanels.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// Panel 0 tells how the grid was last filled: "共有3 条记录" after a full load, "共找到1 条记录" after a
// search. The tests read it to see whether a search ran.
QString StatusText(WindowFixture& w) { return w.Find<ui::StatusPanels>("StatusBar1")->text(0); }

// Sends the key to whichever widget has the focus at this moment, not to one the test names, so a
// wrong focus order shows up as a failure. The ASSERT ends only this helper: without a focused
// widget the calling test is marked failed but goes on to its next line.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, key, modifiers);
}

// With 李 left in the search box, a search would keep one of the three rows. The row count of 3 and
// the "共有" text therefore prove that the key went to the grid's row and not to the default button.
TEST(Keyboard, EnterOnAGridRowOpensItInsteadOfSearching) {
    WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 2), MakeCustomer("王五", 3)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().activateWindow();
    // Activation is asynchronous, and without an active window QApplication::focusWidget() is
    // null, so the focus checks below need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.Form()));
    auto* grid = w.Find<browse::RecordGrid>("DBGrid1");
    // A keyword typed (the search became the default button) and left standing.
    w.Find<QComboBox>("ComboBoxSearch")->setEditText(QStringLiteral("李"));

    // Return and the keypad's Enter are different keys to Qt. Each opens a row of its own (index 1
    // is 李四, index 2 is 王五), so the second pass cannot succeed on the name that the first left in
    // the editor.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The first pass ends with the focus in U_Name, so the grid has to take it back before the
        // second key.
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(key == Qt::Key_Return ? 1 : 2, 1));
        QTest::keyClick(grid, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(w.Find<QLineEdit>("U_Name")->text(),
                  key == Qt::Key_Return ? QStringLiteral("李四") : QStringLiteral("王五"));
        EXPECT_TRUE(w.Find<QWidget>("GroupBox")->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w.Find<QLineEdit>("U_Name")) << "the typing goes on in the editor";
        EXPECT_EQ(grid->model()->rowCount(), 3) << "the search did not run";
        EXPECT_EQ(StatusText(w), QStringLiteral("共有3 条记录"));
    }
}

// The current cell is set to row 1 before any key is sent. Later checks depend on it: Tab and
// Backtab must leave that row current, and the menu must open at that cell.
TEST(Keyboard, TabLeavesTheGridAndTheMenuKeysOpenItsMenuAtTheCell) {
    WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 2), MakeCustomer("王五", 3)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.Form()));
    auto* grid = w.Find<browse::RecordGrid>("DBGrid1");
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(1, 1));

    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_FALSE(grid->hasFocus());
    // An editable combo box can hand the focus to the line edit inside it, so either the box or a
    // child of it counts as reached.
    EXPECT_TRUE(w.Find<QComboBox>("ComboBoxDB")->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == w.Find<QComboBox>("ComboBoxDB"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(grid->hasFocus());
    EXPECT_EQ(grid->currentIndex().row(), 1) << "Tab walked no cells";

    auto* menu = w.Find<QMenu>("PopupMenu_DBGrid");
    const QRect cell = grid->visualRect(grid->currentIndex());
    // visualRect() is in viewport coordinates, so the corner is mapped through the viewport.
    // Mapping it through the grid would be off by the headers and the frame.
    const QPoint cellOnScreen = grid->viewport()->mapToGlobal(cell.bottomLeft());
    const std::pair<Qt::Key, Qt::KeyboardModifiers> menuKeys[] = {{Qt::Key_F10, Qt::ShiftModifier},
                                                                   {Qt::Key_Menu, Qt::NoModifier}};
    for (const auto& [key, modifiers] : menuKeys) {
        // The Tab checks and the previous menu may have left the focus elsewhere, so each pass
        // starts again from the grid.
        grid->setFocus();
        QTest::keyClick(grid, key, modifiers);
        EXPECT_TRUE(menu->isVisible()) << key;
        // The allowance is the sum of both offsets: one pixel right and one down passes, two right
        // and one down does not.
        EXPECT_LE((menu->pos() - cellOnScreen).manhattanLength(), 2) << key;
        // Hidden before the next key, or the next isVisible() would be true from this pass.
        menu->hide();
    }
    // A context menu asked for by the keyboard (the window system's Menu key) lands there too.
    QContextMenuEvent byKeyboard(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    // Both positions in the event are (0, 0), so a menu that opens at the cell took its place from
    // the current index and not from the event.
    QApplication::sendEvent(grid->viewport(), &byKeyboard);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_LE((menu->pos() - cellOnScreen).manhattanLength(), 2);
    menu->hide();
}

// Every command with keys shows them at the right of its entry (Qt draws an
// action's shortcut there); the captions stay as they were.
TEST(Keyboard, CommandsCarryTheirKeysBesideUnchangedCaptions) {
    WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 2)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    struct Case { const char* action; QString caption; QKeySequence keys; };
    const Case cases[] = {
        {"N14", QStringLiteral("设置密码"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {"Excel1", QStringLiteral("导出为Excel文件"), QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"N2", QStringLiteral("退  出"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"SQL1", QStringLiteral("SQL编辑器"), QKeySequence(Qt::CTRL | Qt::Key_L)},
        {"N4", QStringLiteral("备份数据库"), QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"N7", QStringLiteral("第一条"), QKeySequence(Qt::CTRL | Qt::Key_Home)},
        {"N18", QStringLiteral("上一条"), QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {"N19", QStringLiteral("下一条"), QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {"N17", QStringLiteral("最后一条"), QKeySequence(Qt::CTRL | Qt::Key_End)},
        {"N20", QStringLiteral("添加记录"), QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"N21", QStringLiteral("删除记录"), QKeySequence(Qt::Key_Delete)},
    };
    for (const Case& c : cases) {
        auto* action = w.Find<QAction>(c.action);
        // Stops at the first missing action, because the lines below dereference it.
        ASSERT_TRUE(action) << c.action;
        EXPECT_EQ(action->text(), c.caption) << c.action;
        EXPECT_EQ(action->shortcut(), c.keys) << c.action;
        EXPECT_TRUE(action->isShortcutVisibleInContextMenu() || !action->associatedObjects().isEmpty()) << c.action;
    }

    MainWindow& form = w.Form();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The grid's keys move the cursor while the grid has the focus.
    auto* grid = w.Find<browse::RecordGrid>("DBGrid1");
    grid->setFocus();
    // RecNo counts from 1. With two customers Ctrl+End gives 2 and Ctrl+Up then gives 1, so both
    // keys are seen to move the cursor.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(form.records().RecNo(), 2);
    QTest::keyClick(grid, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(form.records().RecNo(), 1);
    // Menu entries answer their keys: the SQL editor opens with the focus in its memo.
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(w.Find<QWidget>("SQLRun")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w.Find<QWidget>("MemoSql"));
    // Escape goes to the memo, which has the focus, and must close the whole panel. The focus then
    // has to return to the grid, where it was before Ctrl+L.
    Press(Qt::Key_Escape);
    EXPECT_FALSE(w.Find<QWidget>("SQLRun")->isVisible());
    EXPECT_TRUE(grid->hasFocus());
    // F10 opens the first menu of the bar.
    QTest::keyClick(&form, Qt::Key_F10);
    EXPECT_TRUE(w.Find<QMenu>("N1")->isVisible());
    w.Find<QMenu>("N1")->hide();
}

// The real password prompt, answered by keys.
class TypedPassword : public ui::ScriptedDialogs {
public:
    explicit TypedPassword(QString typed) : typed_(std::move(typed)) {}
    // ask() does not return until the prompt is answered, so the keys have to be arranged
    // beforehand.
    std::string askPassword(const QString& caption, const QString& label, int maxBytes) override {
        ui::PasswordPrompt prompt(caption, label, maxBytes);
        // A zero timer fires once the prompt's event loop runs, which is when the field can take
        // keys. The prompt is also the timer's context object, so the lambda cannot run after the
        // prompt it refers to is gone.
        QTimer::singleShot(0, &prompt, [&] {
            QTest::keyClicks(prompt.input(), typed_);
            QTest::keyClick(prompt.input(), Qt::Key_Return);
        });
        return prompt.ask();
    }

private:
    QString typed_;
};

// One continuous walk: search, open the row found, change its balance, save, export. Each step
// starts from the focus the last one left, so a change in the tab order or in where a command puts
// the focus breaks it at that step.
TEST(Keyboard, AWholeTaskByKeysAlone) {
    WindowFixture w({MakeCustomer("张三", 10), MakeCustomer("李四", 20), MakeCustomer("王五", 30)}, "secret");
    TypedPassword keys(QStringLiteral("secret"));
    // The text passed here differs from the database's password, "secret". That password is typed
    // by TypedPassword, which therefore has to exist before the start.
    ASSERT_EQ(w.Start("unused"), MainWindow::Outcome::Running);
    MainWindow& form = w.Form();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Find: Ctrl+F, the name, Return.
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    // The name is typed into whatever Ctrl+F focused, so there must be a focused widget first.
    ASSERT_TRUE(QApplication::focusWidget());
    testing_support::TypeText(QApplication::focusWidget(), QStringLiteral("李"));
    Press(Qt::Key_Return);
    EXPECT_EQ(StatusText(w), QStringLiteral("共找到1 条记录"));

    // Back to the grid (the column box, then the grid) and open the row.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(w.Find<QWidget>("DBGrid1")->hasFocus());
    Press(Qt::Key_Return);
    // The search left one row, so Return can only have opened 李四.
    ASSERT_EQ(w.Find<QLineEdit>("U_Name")->text(), QStringLiteral("李四"));

    // To the balance (name, sex, card, balance), a new value, then to 编辑.
    for (int i = 0; i < 3; ++i) Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.Find<QWidget>("U_balance"));
    // Selects the old balance, so that 77 replaces it instead of being added to its digits.
    Press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("77"));
    // The number of Tabs is left open, so fields may be added between the balance and the button.
    // The check inside stops the test as soon as the focus leaves the panel, instead of letting it
    // wander round the window.
    while (QApplication::focusWidget() != w.Find<QWidget>("Editrecord")) {
        Press(Qt::Key_Tab);
        ASSERT_TRUE(w.Find<QWidget>("GroupBox")->isAncestorOf(QApplication::focusWidget()));
    }
    Press(Qt::Key_Space);
    // Reads the database file and not the grid, so it proves that the edit was stored. Row 2 is
    // 李四, the second customer the fixture was given.
    EXPECT_EQ(testing_support::QueryRows(w.DbPath(), "select " + std::string(db::schema::kBalance) + " from info where rowid=2"),
              std::vector<std::string>{"77"});

    // Export: Ctrl+E, the file name from the save dialog.
    const QString file = QString::fromStdString(w.folder.File("customers.xlsx"));
    // The save dialog is answered from this list, so the name must be queued before Ctrl+E is
    // pressed.
    keys.fileNames.push_back(file);
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_GT(QFile(file).size(), 0);
}

}  // namespace
