// Small screens and large scales: the window fits, every control can be
// reached, and the floating panels stay inside the client area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tests/support/WindowFixture.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// 800 x 600 at scale 2 leaves 400 x 300 for the window.
TEST(SmallScreen, TheWindowFitsTheSmallestScreenAtScaleTwo) {
    WindowFixture w({MakeCustomer("张三", 1)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    const QSize least = w.Form().minimumSizeHint().expandedTo(w.Form().minimumSize());
    EXPECT_LE(least.width(), 400);
    EXPECT_LE(least.height(), 300);
    EXPECT_LE(w.Find<QWidget>("StatusBar1")->minimumSizeHint().width(), 400);
}

TEST(SmallScreen, EveryControlCanBeScrolledIntoView) {
    WindowFixture w({MakeCustomer("张三", 1)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    auto* scroller = w.Find<QScrollArea>("ClientScroller");
    ASSERT_TRUE(scroller);
    for (const QSize& size : {QSize(640, 480), QSize(400, 300)}) {
        w.Form().resize(size);
        QApplication::processEvents();
        EXPECT_LE(w.Form().width(), size.width());
        for (const char* name : {"Button_DeleteDb", "XiaYiTiao", "StatusBar1", "DBGrid1"}) {
            auto* control = w.Find<QWidget>(name);
            scroller->ensureWidgetVisible(control, 0, 0);
            // Whole, or as much of it as the viewport holds.
            const QRect place(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
            const QSize visible = place.intersected(scroller->viewport()->rect()).size();
            EXPECT_EQ(visible, control->size().boundedTo(scroller->viewport()->size()))
                << name << " at " << size.width();
        }
    }
    // Where the window has room, nothing scrolls.
    w.Form().resize(800, 560);
    QApplication::processEvents();
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0);
}

TEST(SmallScreen, PanelsStayInsideTheClientArea) {
    WindowFixture w({MakeCustomer("张三", 1)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    QWidget* client = w.Find<QWidget>("ClientArea");
    struct Case { const char* panel; QPoint movedTo; };
    const Case cases[] = {{"GroupBox", {5000, 40}}, {"SetPassPanel", {-300, -20}}, {"SQLRun", {600, 9000}}};
    for (const Case& c : cases) {
        auto* panel = w.Find<QWidget>(c.panel);
        panel->show();
        panel->move(c.movedTo);
        EXPECT_TRUE(client->rect().contains(panel->geometry())) << c.panel;
    }
    // The window shrinks: the editor, shown at its place, moves back in.
    w.Form().resize(900, 700);
    auto* editor = w.Find<QWidget>("GroupBox");
    editor->move(500, 300);
    w.Form().resize(700, 560);
    QApplication::processEvents();
    EXPECT_TRUE(client->rect().contains(editor->geometry()));
    EXPECT_LE(editor->geometry().right(), client->width());
}

}  // namespace
