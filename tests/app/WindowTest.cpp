// The main window's shell: layout, menus, clock, links, panels and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "browse/RecordGrid.h"
#include "editor/EditorPanel.h"
#include "maintenance/PasswordPanel.h"
#include "maintenance/SqlPanel.h"
#include "tests/support/WindowFixture.h"
#include "ui/Settings.h"
#include "ui/StatusPanels.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// Puts a real main window through what a user meets: widget places, menus, status texts, links,
// dragging, stacking, shortcuts and colours. Most tests call Start on a WindowFixture and then
// look widgets up by object name, so a renamed object breaks its lookup here. Answers for dialogs
// are queued before the action that asks, while opened links and programs are read back from the
// fixture's platform afterwards. Tests that need a form before its start, or other date formats,
// build MainWindow themselves after the folder and the scripted dialogs.
TEST(Window, SearchStripControlsStandWhereTheyBelong) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    struct Case { const char* name; QRect place; QString caption; QString hint; };
    // The two buttons captioned with words are expected to have no tool tip; the six captioned
    // with a symbol must explain themselves in one.
    const Case cases[] = {
        {"ButtonSearch", {405, 11, 46, 25}, QStringLiteral("查询"), {}},
        {"Refreshdata", {450, 11, 46, 25}, QStringLiteral("刷新"), {}},
        {"Firstrecord", {505, 11, 22, 25}, QStringLiteral("≮"), QStringLiteral("第一条")},
        {"Lastrecord", {529, 11, 22, 25}, QStringLiteral("≯"), QStringLiteral("最后一条")},
        {"ShangYiTiao", {553, 11, 22, 25}, QStringLiteral("<"), QStringLiteral("上一条")},
        {"XiaYiTiao", {577, 11, 22, 25}, QStringLiteral(">"), QStringLiteral("下一条")},
        {"Button_AddDb", {601, 11, 22, 25}, QStringLiteral("+"), QStringLiteral("添加新记录")},
        {"Button_DeleteDb", {626, 11, 22, 25}, QStringLiteral("-"), QStringLiteral("删除记录")},
    };
    for (const auto& c : cases) {
        auto* button = w.Find<QPushButton>(c.name);
        ASSERT_TRUE(button) << c.name;
        EXPECT_EQ(button->geometry(), c.place) << c.name;
        EXPECT_EQ(button->text(), c.caption) << c.name;
        EXPECT_EQ(button->toolTip(), c.hint) << c.name;
    }
    EXPECT_EQ(w.Find<QLabel>("Label14")->text(), QStringLiteral("客户信息管理系统"));
    EXPECT_EQ(w.Find<QWidget>("GroupBox3")->height(), 43);
    EXPECT_EQ(w.Find<QWidget>("Image1")->height(), 68);
    EXPECT_FALSE(w.Find<QWidget>("Ver")->isVisible());
    EXPECT_FALSE(w.Find<QWidget>("DBGridPaiLie")->isVisible());
    // Tab order of the strip, after the grid.
    QWidget* focus = w.Find<QWidget>("DBGrid1");
    const char* order[] = {"ComboBoxDB", "ComboBoxSearch", "ButtonSearch", "Refreshdata", "Firstrecord",
                           "Lastrecord", "ShangYiTiao", "XiaYiTiao", "Button_AddDb", "Button_DeleteDb"};
    for (const char* name : order) {
        // The walk goes on from the widget found last, so the ten names must follow each other
        // with no other named, visible, focusable widget between them. Taking one step before the
        // skipping loop is what moves it off the current widget.
        focus = focus->nextInFocusChain();
        // A combo box's own line edit follows it in the chain without a name.
        while (focus->focusPolicy() == Qt::NoFocus || !focus->isVisible() || focus->objectName().isEmpty()) {
            focus = focus->nextInFocusChain();
        }
        EXPECT_EQ(focus->objectName(), QLatin1String(name));
    }
}

TEST(Window, MenusHoldEveryEntryInOrder) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // Each entry becomes its object name, an equals sign and its caption, so one list comparison
    // checks names, captions and order together. An entry without a caption ends at the sign, as
    // N16 does below.
    auto entries = [](QMenu* menu) {
        QStringList names;
        for (QAction* a : menu->actions()) names << a->objectName() + QLatin1Char('=') + a->text();
        return names;
    };
    QStringList bar;
    // On the bar the object name belongs to the menu and the caption to the action that opens it.
    // Each bar action must therefore carry a menu, since the pointer is used unchecked.
    for (QAction* a : w.Form().menuBar()->actions()) bar << a->menu()->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(bar, (QStringList{QStringLiteral("N1=菜  单"), QStringLiteral("N3=数 据 库"),
                                QStringLiteral("N5=辅助工具"), QStringLiteral("N6=关于我们")}));
    EXPECT_EQ(entries(w.Find<QMenu>("N1")), (QStringList{QStringLiteral("N14=设置密码"), QStringLiteral("N16="),
                                                 QStringLiteral("Excel1=导出为Excel文件"),
                                                 QStringLiteral("importAction=导入客户…"), QStringLiteral("N2=退  出")}));
    EXPECT_EQ(entries(w.Find<QMenu>("N3")), (QStringList{QStringLiteral("SQL1=SQL编辑器"), QStringLiteral("N4=备份数据库"),
                                                 QStringLiteral("DelAllDateInfo=清空数据库所有信息")}));
    EXPECT_EQ(entries(w.Find<QMenu>("PopupMenu_DBGrid")),
              (QStringList{QStringLiteral("N7=第一条"), QStringLiteral("N18=上一条"), QStringLiteral("N19=下一条"),
                           QStringLiteral("N17=最后一条"), QStringLiteral("N20=添加记录"),
                           QStringLiteral("N21=删除记录")}));
}

TEST(Window, StatusBarPanelsStartWithTheirTexts) {
    testing_support::TestFolder folder;
    ui::ScriptedDialogs dialogs;
    // The form is built but never started, so these are the texts it has straight from its
    // constructor. Only the second panel is filled by then; the count, the clock and the selection
    // are still empty.
    MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&form, "StatusBar1")->text(0), QString());
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&form, "StatusBar1")->text(1), QStringLiteral("官方网站 ") + ui::settings::publisherHost());
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&form, "StatusBar1")->text(2), QString());
    EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&form, "StatusBar1")->text(3), QString());
    EXPECT_TRUE(form.clock().todayText().isEmpty());
    const int widths[] = {250, 250, 150, 200};
    for (int i = 0; i < 4; ++i) {
        // The labels inside the bar are named StatusPanel0 to StatusPanel3, matching the panel
        // numbers that text() takes.
        EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&form, "StatusBar1")->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->width(), widths[i]);
    }
}

TEST(Window, ClockKeepsTheDateTextsInTheSystemFormats) {
    struct Case { QString dateFormat; QDateTime now; QString today; QString panel; };
    const Case cases[] = {
        {QStringLiteral("yyyy-MM-dd"), QDateTime(QDate(2009, 12, 7), QTime(10, 20, 30)), QStringLiteral("2009-12-07"),
         QStringLiteral("2009-12-07 10:20:30")},
        {QStringLiteral("yyyy/M/d"), QDateTime(QDate(2009, 12, 7), QTime(9, 5, 0)), QStringLiteral("2009/12/7"),
         QStringLiteral("2009/12/7 09:05:00")},
    };
    // Each case builds a new form, because the formats are handed over in the constructor. The
    // second case shows that date and time are formatted apart: yyyy/M/d drops the leading zeros
    // of the date, while HH:mm:ss still turns 9:05 into 09:05:00.
    for (const auto& c : cases) {
        testing_support::TestFolder folder;
        ui::ScriptedDialogs dialogs;
        ui::RecordingPlatform platform;
        // The time is set before the form exists, so no real clock time can slip into the texts
        // compared below.
        platform.now = c.now;
        MainWindow form(std::make_unique<text::LocaleFormats>(c.dateFormat, QStringLiteral("HH:mm:ss")));
        // Calling tick directly updates the texts at once, without waiting for the timer or an
        // event loop.
        form.tick();
        EXPECT_EQ(form.clock().todayText(), c.today);
        // The stem is the date text followed by the suffix, so the first case gives
        // 2009-12-07_BAK_. It follows the date format just as the clock does.
        EXPECT_EQ(form.clock().backupStem(), c.today + QStringLiteral("_BAK_"));
        EXPECT_EQ(testing_support::FindIn<ui::StatusPanels>(&form, "StatusBar1")->text(2), c.panel);
        // Midnight shows at the next tick.
        platform.now = c.now.addDays(1);
        form.tick();
        EXPECT_NE(form.clock().todayText(), c.today);
    }
}

TEST(Window, ClockTicksEvery50MillisecondsWhileTheEventLoopRuns) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    EXPECT_EQ(w.Find<QTimer>("Timer1")->interval(), 50);
    EXPECT_TRUE(w.Find<QTimer>("Timer1")->isActive());
    QTRY_COMPARE(w.Find<ui::StatusPanels>("StatusBar1")->text(2), QStringLiteral("2009-12-07 10:20:30"));
}

TEST(Window, LinksAndCalculatorGoToTheDesktop) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Find<QAction>("N8")->trigger();
    w.Find<QAction>("N15")->trigger();
    QTest::mouseClick(w.Find<QWidget>("Image1"), Qt::LeftButton);
    // The title lying on the banner takes no click of its own: the banner's opens the page.
    QLabel* title = w.Find<QLabel>("Label14");
    QWidget* banner = w.Find<QWidget>("Image1");
    // The title's geometry is used as a point on the banner. A null result means the hit test
    // finds no child there, so a real click at that point would reach the banner itself.
    EXPECT_EQ(banner->childAt(title->geometry().center()), nullptr);
    QTest::mouseClick(banner, Qt::LeftButton, {}, title->geometry().center());
    w.Find<QAction>("N9")->trigger();
    const std::string query = "/?qq=Zorvex1.5.20091207";
    // Four links come from N8, N15, the click on the banner and the click where the title lies. N9
    // adds none, because it starts a program, and that is recorded in its own list.
    ASSERT_EQ(w.platform.links.size(), 4u);
    EXPECT_EQ(w.platform.links[0], ui::settings::publisherUrl().toStdString() + query);
    EXPECT_EQ(w.platform.links[1], ui::settings::partnerUrl().toStdString() + query);
    EXPECT_EQ(w.platform.links[2], w.platform.links[0]);
    EXPECT_EQ(w.platform.links[3], w.platform.links[0]);
    EXPECT_EQ(w.platform.programs, std::vector<QString>{ui::settings::calculator()});
}

TEST(Window, CloseAsksFirstAndNoKeepsEverything) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // Text typed but not yet searched for stands in for unsaved state: after the answer No it must
    // still be there.
    w.Find<QComboBox>("ComboBoxSearch")->setEditText(QStringLiteral("typed"));
    // The answer has to be queued before the trigger, because the question is asked and answered
    // inside that call.
    w.dialogs.answers = {ui::Button::No};
    w.Find<QAction>("N2")->trigger();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    // This reference is finished with before the second close, which can add another box to the
    // list and move the elements.
    const auto& box = w.dialogs.boxes[0];
    EXPECT_EQ(box.caption, QStringLiteral("提示"));
    EXPECT_EQ(box.text, QStringLiteral("真的要退出本系统吗？"));
    EXPECT_EQ(box.icon, ui::Icon::None);
    EXPECT_EQ(box.defaultButton, ui::Button::Yes);
    EXPECT_TRUE(w.Form().isVisible());
    EXPECT_EQ(w.Find<QComboBox>("ComboBoxSearch")->currentText(), QStringLiteral("typed"));
    w.dialogs.answers = {ui::Button::Yes};
    // close() returns true only if the window accepted the close event, so this also shows that
    // Yes lets it through.
    EXPECT_TRUE(w.Form().close());
    EXPECT_FALSE(w.Form().isVisible());
}

TEST(Window, PanelsStartHiddenStackedAndKeepTheirPlace) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    struct Case { const char* name; QRect place; };
    const Case cases[] = {{"SQLRun", {16, 336, 377, 89}}, {"GroupBox", {328, 112, 361, 363}},
                          {"SetPassPanel", {40, 168, 233, 145}}};
    for (const auto& c : cases) {
        auto* panel = w.Find<QWidget>(c.name);
        ASSERT_TRUE(panel) << c.name;
        EXPECT_FALSE(panel->isVisible()) << c.name;
        EXPECT_EQ(panel->geometry(), c.place) << c.name;
    }
    // Qt keeps sibling widgets in stacking order, with the last one on top. Comparing positions in
    // this list therefore compares which panel covers which: SQLRun lowest, then SetPassPanel,
    // then GroupBox.
    const QObjectList& siblings = w.Find<QWidget>("GroupBox")->parent()->children();
    EXPECT_LT(siblings.indexOf(w.Find<QWidget>("SQLRun")), siblings.indexOf(w.Find<QWidget>("SetPassPanel")));
    EXPECT_LT(siblings.indexOf(w.Find<QWidget>("SetPassPanel")), siblings.indexOf(w.Find<QWidget>("GroupBox")));

    // Drag the editor by its title band with the left button; other buttons and
    // the title text do not drag.
    auto* editor = w.Find<QWidget>("GroupBox");
    editor->show();
    auto* band = w.Find<QWidget>("Label13");
    // Presses, moves and releases one button on the handle. The start point is measured from the
    // right edge of the handle, 40 pixels in and 5 down, so it adapts to handles of different
    // widths.
    auto drag = [&](QWidget* handle, Qt::MouseButton button, QPoint by) {
        const QPoint start(handle->width() - 40, 5);
        QTest::mousePress(handle, button, {}, start);
        // The move is built by hand so that it carries the held button both as its button and in
        // its set of pressed buttons, together with a matching global position.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + by), handle->mapToGlobal(QPointF(start + by)), button,
                         button, {});
        // sendEvent delivers the event before it returns, so the position can be read right after
        // the drag.
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, button, {}, start + by);
    };
    // The right button goes first, while the panel still stands at its starting place, so any
    // movement shows at once. The left drag then takes it from 328, 112 by 30 and 20 to 358, 132.
    drag(band, Qt::RightButton, {30, 20});
    EXPECT_EQ(editor->pos(), QPoint(328, 112));
    drag(band, Qt::LeftButton, {30, 20});
    EXPECT_EQ(editor->pos(), QPoint(358, 132));
    drag(w.Find<QWidget>("Label18"), Qt::LeftButton, {30, 20});
    EXPECT_EQ(editor->pos(), QPoint(358, 132));
    // Hiding and showing again must not send the panel back to its starting place; a dragged panel
    // stays where the user left it.
    editor->hide();
    editor->show();
    EXPECT_EQ(editor->pos(), QPoint(358, 132));
}

// A test may script the dialogs for a while inside a fixture that scripts
// them too: when the inner script ends, the outer one answers again.
TEST(ScriptedDialogs, ANestedScriptHandsBackToTheOuterOne) {
    ui::ScriptedDialogs outer;
    {
        // Creating the inner script makes it the current one, and leaving the block ends it, so
        // the braces decide who answers.
        ui::ScriptedDialogs inner;
        ui::showMessage(QStringLiteral("inner"));
        EXPECT_EQ(inner.texts(), QStringList{QStringLiteral("inner")});
    }
    // The address is compared, not the contents, and a failure stops the test before the next
    // message is sent to the wrong script.
    ASSERT_EQ(&ui::currentDialogs(), &outer);
    ui::showMessage(QStringLiteral("outer"));
    // The outer list holds only its own message, which also shows that the inner one did not reach
    // it.
    EXPECT_EQ(outer.texts(), QStringList{QStringLiteral("outer")});
}

// Keys that change no caption: F5 reloads, Ctrl+F goes to the keyword, Escape
// hides the panel on top, Ctrl+Q leaves through the usual question.
TEST(Window, KeyboardShortcuts) {
    WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 2)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    MainWindow& form = w.Form();
    form.activateWindow();
    // Focus and shortcuts depend on the window being active, so nothing is typed before the window
    // system has confirmed it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // The row is deleted behind the window's back. The grid still has two rows until F5 reads the
    // table again and finds one.
    testing_support::ExecSql(w.DbPath(), "delete from info where rowid=1");
    QTest::keyClick(&form, Qt::Key_F5);
    EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 1);
    EXPECT_EQ(w.Find<ui::StatusPanels>("StatusBar1")->text(0), QStringLiteral("共有1 条记录"));

    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.Find<QComboBox>("ComboBoxSearch")->hasFocus());

    QWidget* sql = w.Find<QWidget>("SQLRun");
    QWidget* password = w.Find<QWidget>("SetPassPanel");
    QWidget* editor = w.Find<QWidget>("GroupBox");
    // The panels are shown in an order that differs from their stacking. Escape must follow the
    // stacking, so the editor goes first, then the password panel, then the SQL editor, although
    // the password panel was shown last.
    for (QWidget* panel : {editor, sql, password}) panel->show();
    const std::pair<QWidget*, bool> hiddenInTurn[] = {{editor, true}, {password, true}, {sql, true}};
    for (const auto& [panel, hidden] : hiddenInTurn) {
        // The focus is asked for afresh at each press, because hiding a panel can move it. Escape
        // must work from wherever it has landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(panel->isHidden(), hidden) << panel->objectName().toStdString();
    }

    w.dialogs.answers = {ui::Button::No};
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    // The list holds this question alone, so none of the keys pressed before it opened a dialog.
    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("真的要退出本系统吗？")});
    EXPECT_TRUE(form.isVisible());
    // The menu entries keep their captions.
    EXPECT_EQ(w.Find<QAction>("N2")->text(), QStringLiteral("退  出"));
    EXPECT_EQ(w.Find<QAction>("N2")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// The floating panels keep their order whichever was shown last: the record
// panel over the password panel over the SQL editor.
TEST(Window, PanelsKeepTheirStackingOrder) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    QWidget* sql = w.Find<QWidget>("SQLRun");
    QWidget* password = w.Find<QWidget>("SetPassPanel");
    QWidget* editor = w.Find<QWidget>("GroupBox");
    // Opened from the top of the stack down, the SQL editor last. If showing a panel simply raised
    // it, the SQL editor would now cover the other two and the comparisons below would fail.
    w.Find<QPushButton>("Button_AddDb")->click();
    w.Find<QAction>("N14")->trigger();
    w.Find<QAction>("SQL1")->trigger();
    const QObjectList& order = editor->parentWidget()->children();  // bottom to top
    EXPECT_LT(order.indexOf(sql), order.indexOf(password));
    EXPECT_LT(order.indexOf(password), order.indexOf(editor));
    // The middle of the area shared by both panels. At their starting places it spans 328 to 392
    // across and 336 to 424 down, so the point is 360, 380.
    const QPoint overlap = editor->geometry().intersected(sql->geometry()).center();
    EXPECT_EQ(editor->parentWidget()->childAt(overlap)->window(), editor->window());
    // childAt returns the innermost widget, which may be a control inside the editor or the editor
    // itself. isAncestorOf is false for the widget itself, hence the second comparison.
    EXPECT_TRUE(editor->isAncestorOf(editor->parentWidget()->childAt(overlap)) ||
                editor->parentWidget()->childAt(overlap) == editor);
}

TEST(Window, SymbolButtonsHaveAccessibleNames) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // A caption such as < or + tells a screen reader next to nothing, so these buttons need a
    // spoken name of their own. Only its presence is checked, not its wording.
    for (const char* name : {"Firstrecord", "Lastrecord", "ShangYiTiao", "XiaYiTiao", "Button_AddDb", "Button_DeleteDb",
                             "Button5", "Button6", "Button12", "Button13"}) {
        EXPECT_FALSE(w.Find<QPushButton>(name)->accessibleName().isEmpty()) << name;
    }
}

// Under a dark desktop the read-only fields take the desktop's own face and
// text colours, not a fixed light grey under light text.
TEST(Window, ReadOnlyFieldsTakeTheirColoursFromThePalette) {
    // The palette belongs to the whole application and would colour the windows of later tests, so
    // it is kept here and put back at the end.
    const QPalette before = QApplication::palette();
    QPalette dark;
    // Base and Button get different greys, as do Text and ButtonText, so the checks can tell which
    // role a field took its colour from.
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    QApplication::setPalette(dark);
    {
        // The window is created after the palette is set, so it starts under the dark colours, and
        // the block ends its life before the old palette returns.
        WindowFixture w;
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        for (const char* name : {"ID", "DateTime", "EditDate"}) {
            const QPalette field = w.Find<QLineEdit>(name)->palette();
            // The field's own Base must hold the desktop's Button grey, 0x40, not its Base of
            // 0x20; likewise its Text must be the ButtonText, 0xF0, not 0xE0.
            EXPECT_EQ(field.color(QPalette::Base), QColor(0x40, 0x40, 0x40)) << name;
            EXPECT_EQ(field.color(QPalette::Text), QColor(0xF0, 0xF0, 0xF0)) << name;
        }
    }
    QApplication::setPalette(before);
}

}  // namespace
