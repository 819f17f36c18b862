// What a screen reader finds in the window: every input named by its label,
// the grid and its columns named, the floating panels named.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "tests/support/WindowFixture.h"
#include "ui/PasswordPrompt.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// The name a screen reader reads for the widget: its own, or the text of the
// label linked to it (how an editable combo box is named).
QString SpokenName(QWidget* widget) {
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(widget);
    if (!item) return {};
    const QString own = item->text(QAccessible::Name);
    if (!own.isEmpty() && !qobject_cast<QComboBox*>(widget)) return own;
    for (const auto& [label, relation] : item->relations(QAccessible::Label)) {
        const QString text = label->text(QAccessible::Name);
        if (!text.isEmpty()) return text;
    }
    return {};
}

// Every visible input under `root` whose name a screen reader would not find,
// by its object name.
QStringList UnnamedInputs(QWidget* root) {
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        const bool comboLine = qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr;
        // A table's title rows belong to the table, which names its columns.
        const bool header = qobject_cast<QHeaderView*>(widget) != nullptr;
        const bool input = (qobject_cast<QLineEdit*>(widget) && !comboLine) || qobject_cast<QComboBox*>(widget) ||
                           qobject_cast<QPlainTextEdit*>(widget) || (qobject_cast<QAbstractItemView*>(widget) && !header);
        if (input && SpokenName(widget).isEmpty()) {
            unnamed << widget->objectName() + QLatin1Char('/') + QLatin1String(widget->metaObject()->className());
        }
    }
    return unnamed;
}

TEST(Accessibility, EveryInputOfTheWindowAndItsPanelsHasAName) {
    WindowFixture w({MakeCustomer("张三", 1)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    for (const char* panel : {"GroupBox", "SetPassPanel", "SQLRun"}) w.Find<QWidget>(panel)->show();
    EXPECT_EQ(UnnamedInputs(&w.Form()), QStringList{});

    // Each field by the word of its own label, not the shared label's merged string.
    struct Case { const char* name; QString spoken; };
    const Case cases[] = {
        {"U_Name", QStringLiteral("姓名")},      {"U_Sex", QStringLiteral("性别:")},
        {"U_balance", QStringLiteral("余额")},   {"RMBNum", QStringLiteral("金额")},
        {"DateTime", QStringLiteral("收录时间")}, {"EditDate", QStringLiteral("编辑时间")},
        {"U_QQ", QStringLiteral("QQ")},          {"U_Email", QStringLiteral("邮箱")},
        {"Beizhu", QStringLiteral("备注")},       {"ComboBoxDB", QStringLiteral("查询选项")},
        {"ComboBoxSearch", QStringLiteral("请输入搜索关键词")}, {"Pass1", QStringLiteral("密码:")},
        {"Pass2", QStringLiteral("确认密码:")},  {"DBGrid1", QStringLiteral("客户记录")},
        {"GroupBox", QStringLiteral("添加/编辑/删除")}, {"SetPassPanel", QStringLiteral("设置密码")},
        {"SQLRun", QStringLiteral("SQL编辑器")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpokenName(w.Find<QWidget>(c.name)), c.spoken) << c.name;
    }
}

TEST(Accessibility, TheGridsColumnsAreNamed) {
    WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 2)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w.Find<QWidget>("DBGrid1"));
    ASSERT_TRUE(grid && grid->tableInterface());
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_EQ(table->columnCount(), 14);
    for (int column = 0; column < table->columnCount(); ++column) {
        EXPECT_FALSE(table->columnDescription(column).isEmpty()) << column;
    }
    EXPECT_EQ(table->columnDescription(1), QStringLiteral("姓名"));
}

TEST(Accessibility, ThePasswordPromptsFieldIsNamed) {
    ui::PasswordPrompt prompt(QStringLiteral("请输入管理密码"), QStringLiteral("PassWord:"), 30);
    prompt.show();
    EXPECT_EQ(UnnamedInputs(&prompt), QStringList{});
    EXPECT_EQ(SpokenName(prompt.input()), QStringLiteral("PassWord:"));
}

}  // namespace
