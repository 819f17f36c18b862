// The editor panel: loading and emptying, typing rules, balance adjustment,
// copy on double-click, the chat and mail links, the title band.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "tests/editor/EditorFixture.h"
#include "ui/Settings.h"

namespace editor_test {
namespace {

using EditorPanelTest = EditorFixture;

// Reads the drop-down entries in order and leaves out the edit line. Tests compare the two
// separately, because the sex box can show a text, such as a stored odd value, that is not among
// its choices.
QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// --- the panel and its title band --------------------------------------------

TEST_F(EditorPanelTest, StartsHiddenWithBalanceZeroAndTheSexListButNoSex) {
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->objectName(), "GroupBox");
    EXPECT_EQ(panel->size(), QSize(361, 363));
    EXPECT_EQ(ctl->U_balance->text(), "0");
    EXPECT_EQ(ctl->U_Sex->currentText(), "");
    EXPECT_EQ(Items(ctl->U_Sex), QStringList({U("男"), U("女")}));
    EXPECT_TRUE(ctl->HangNum->isHidden());
    // Found by name, as the rest of the program finds them.
    for (const char* name : {"ID", "U_Name", "U_Sex", "Beizhu", "RMBNum", "Insertrecord", "Label13", "Label18"}) {
        // findChild searches all descendants of the window, so a control may sit at any depth
        // inside the panel, but its object name has to stay exactly as listed here.
        EXPECT_NE(window.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    }
}

// Checks hit-testing first and dragging second. The title label and the close button must lie
// above the band label, yet only the band itself may move the panel.
TEST_F(EditorPanelTest, TitleTextAndCloseButtonLieOnTheBandAndDoNotDrag) {
    panel->move(328, 112);
    // childAt passes over hidden children, so the panel has to be shown before the pointer checks
    // below can find anything.
    panel->show();
    // What the pointer hits at each place of the band.
    EXPECT_EQ(panel->childAt(ctl->Label18->geometry().center()), ctl->Label18);
    EXPECT_EQ(panel->childAt(ctl->Button2->geometry().center()), ctl->Button2);
    // A point of the band that neither the title nor the button covers, so the band label itself
    // is hit.
    EXPECT_EQ(panel->childAt(QPoint(250, 12)), ctl->Label13);

    // Sends press, move and release straight to the target widget, without hit-testing. The global
    // position is taken once, before the press, so the later events keep their true screen
    // position even when the panel moves under the pointer. The move event names no button as its
    // cause but reports the left one as held, as a real drag does.
    auto drag = [](QWidget* target, QPoint from, QPoint by) {
        const QPointF global = target->mapToGlobal(QPointF(from));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + by), global + QPointF(by), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from + by), global + QPointF(by), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
    drag(ctl->Label18, QPoint(5, 5), QPoint(30, 20));
    EXPECT_EQ(panel->pos(), QPoint(328, 112));
    // The same movement on the bare band shifts the panel by exactly the pointer's way: 328 + 30 =
    // 358 and 112 + 20 = 132.
    drag(ctl->Label13, QPoint(248, 10), QPoint(30, 20));
    EXPECT_EQ(panel->pos(), QPoint(358, 132));

    ctl->Button2->click();
    EXPECT_TRUE(panel->isHidden());
    // Closing only hides the panel, and the place it was dragged to is kept.
    EXPECT_EQ(panel->pos(), QPoint(358, 132));
}

TEST_F(EditorPanelTest, TabWalksTheFieldsInFormOrderPassingTheReadOnlyOnes) {
    panel->show();
    window.activateWindow();
    // Qt reports a focus widget only while one of the application's windows is active. Without
    // this wait the loop below could send its keys to a null widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ctl->Button2->setFocus();
    QStringList walked{ctl->Button2->objectName()};
    // Twenty steps from the close button give 21 names, one for each stop in the expected list.
    // The memo has to pass Tab on instead of inserting it, otherwise the walk would stay at
    // Beizhu.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // The editable combo box can hand the focus to its inner line edit, so that child is
        // counted as the combo box itself.
        if (focused && focused->parentWidget() == ctl->U_Sex) focused = ctl->U_Sex;  // its line edit
        walked << (focused ? focused->objectName() : QString());
    }
    EXPECT_EQ(walked, QStringList({"Button2", "U_Name", "U_Sex", "U_card", "U_balance", "U_Tel", "U_Mobile", "U_QQ",
                                   "U_Email", "U_Address", "U_postcode", "Beizhu", "Insertrecord", "Editrecord",
                                   "Deleterecord", "Button8", "RMBNum", "Button5", "Button6", "Button12",
                                   "Button13"}));
}

// --- loading and emptying ----------------------------------------------------

TEST_F(EditorPanelTest, DoubleClickLoadsTheCurrentRowIntoTheFourteenFields) {
    // Set before loading so that the check at the end can show that a load leaves the adjustment
    // amount alone.
    ctl->RMBNum->setText("7");
    LoadRow(2);
    EXPECT_FALSE(panel->isHidden());
    // The entries stand in the order of FieldAt and number kFieldCount, because the loop below
    // uses one index for both. Checking the widget as well as its text catches two fields that
    // have changed places.
    const std::pair<QWidget*, QString> expected[] = {
        {ctl->ID, "2"},
        {ctl->U_Name, U("李四")},
        {ctl->U_Sex, U("未知")},  // an odd sex is shown as stored
        {ctl->U_card, "11010119900101123x"},
        {ctl->U_balance, "200"},
        {ctl->DateTime, "2009-12-07"},
        {ctl->EditDate, "2009-12-08"},
        {ctl->U_Tel, "02161234567"},
        {ctl->U_Mobile, "13800138000"},
        {ctl->U_QQ, "54321"},
        {ctl->U_Email, "a@example.com"},
        {ctl->U_Address, U("北京")},
        {ctl->U_postcode, "100000"},
        {ctl->Beizhu, U("新客户")},
    };
    for (int i = 0; i < editor::EditorPanel::kFieldCount; ++i) {
        EXPECT_EQ(ctl->FieldAt(i), expected[i].first) << i;
        EXPECT_EQ(testing_support::TextOf(expected[i].first), expected[i].second) << i;
    }
    EXPECT_EQ(ctl->HangNum->text(), "2");
    // Showing the stored value 未知 must not add it to the choices on offer.
    EXPECT_EQ(Items(ctl->U_Sex), QStringList({U("男"), U("女")}));
    EXPECT_EQ(ctl->RMBNum->text(), "7");
}

// The balance column is declared as a number, which shows every stored value
// that is no 32-bit whole number as 0. Left unchanged, the field gives back
// what is stored, so saving the record never turns the balance into 0.
TEST_F(EditorPanelTest, ABalanceShownAsZeroKeepsItsStoredValue) {
    // Each case overwrites the balance of record 1 and loads it again. The text typed at the end
    // of a case is never saved, so the cases do not depend on each other.
    struct Case {
        const char* stored;  // SQL literal
        std::string bytes;   // the engine's text of it
    };
    // The first two values lie one step outside the 32-bit range of -2147483648 to 2147483647. The
    // third is too large for a 64-bit integer as well, so SQLite keeps it as a floating-point
    // number and gives its text as 1.0e+20. The last is not a number at all and brings its own SQL
    // quotes, since the literal is spliced into the statement as it stands.
    const Case cases[] = {
        {"2147483648", "2147483648"},
        {"-2147483649", "-2147483649"},
        {"99999999999999999999", "1.0e+20"},
        {"'abc'", "abc"},
    };
    const std::string update = "update info set " + std::string(db::schema::kBalance) + "=";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testing_support::ExecSql(folder.File("db.db"), update + c.stored + " where " +
                                                           std::string(db::schema::kNumber) + "=1");
        // The update went past this dataset, so the query is run again to fetch the new value
        // before the row is loaded.
        query.Close();
        query.Open();
        LoadRow(1);
        EXPECT_EQ(testing_support::TextOf(ctl->U_balance), "0");
        EXPECT_EQ(panel->typedRecord()->Stored(db::schema::kBalanceColumn), c.bytes);
        // Once the field's text is changed, the typed text replaces the stored value that was kept
        // behind the displayed 0.
        ctl->U_balance->setText("5");
        EXPECT_EQ(panel->typedRecord()->Stored(db::schema::kBalanceColumn), "5");
    }
}

TEST_F(EditorPanelTest, DoubleClickOnAnEmptyResultEmptiesEveryFieldAndSetsRowZero) {
    query.Close();
    // The condition matches no row, so the dataset is open but empty. This differs from the closed
    // dataset in the next test, where loading is an error and the fields keep their contents.
    query.SetSQL("select * from info where 0");
    query.Open();
    LoadRow(1);
    // The balance is emptied too, whereas clearForNewRecord puts "0" there.
    for (int i = 0; i < editor::EditorPanel::kFieldCount; ++i) EXPECT_EQ(testing_support::TextOf(ctl->FieldAt(i)), "") << i;
    EXPECT_EQ(ctl->HangNum->text(), "0");
    EXPECT_FALSE(panel->isHidden());
}

TEST_F(EditorPanelTest, DoubleClickOnAClosedDatasetShowsThePanelKeepsTheFieldsAndReportsTheError) {
    LoadRow(1);
    // Hidden again after the first load, so that finding the panel visible below proves that the
    // failing load showed it.
    panel->hide();
    query.Close();
    // Calls the load directly, inside the same guard that the fixture puts around the grid's
    // double-click. The guard is what turns the error into the single box checked below.
    ui::runGuarded([&] { panel->loadCurrentRow(query); });
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(ctl->U_Name->text(), U("张三"));
    EXPECT_EQ(ctl->HangNum->text(), "1");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::Error);
}

TEST_F(EditorPanelTest, PlusEmptiesForANewRecordButKeepsEditDateRowAndAmount) {
    // Loading a record first gives the fields contents, so the checks below can tell an emptied
    // field from one that was never filled, and a kept edit date and row number from blank ones.
    LoadRow(2);
    ctl->RMBNum->setText("9");
    panel->hide();
    panel->clearForNewRecord();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(ctl->ID->text(), "");
    EXPECT_EQ(ctl->U_balance->text(), "0");
    // A new record starts with the first choice selected, unlike the freshly built panel, which
    // shows no sex.
    EXPECT_EQ(ctl->U_Sex->currentText(), U("男"));
    EXPECT_EQ(Items(ctl->U_Sex), QStringList({U("男"), U("女")}));
    for (QWidget* emptied : std::initializer_list<QWidget*>{
             ctl->U_Name, ctl->U_card, ctl->DateTime, ctl->U_Tel, ctl->U_Mobile, ctl->U_QQ,
             ctl->U_Email, ctl->U_Address, ctl->U_postcode, ctl->Beizhu}) {
        EXPECT_EQ(testing_support::TextOf(emptied), "") << emptied->objectName().toStdString();
    }
    EXPECT_EQ(ctl->EditDate->text(), "2009-12-08");
    EXPECT_EQ(ctl->HangNum->text(), "2");
    EXPECT_EQ(ctl->RMBNum->text(), "9");
}

// --- typing rules -----------------------------------------------------------------

// Types each character as a key press carrying that character (a character
// beyond the basic plane as one key press with its surrogate pair).
void Type(QWidget* field, const QString& characters) {
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // Character 8 in a test string stands for the Backspace key, so a case can mix typing and
        // erasing in one string.
        if (characters[i] == QChar(8)) {
            QTest::keyClick(field, Qt::Key_Backspace);
            continue;
        }
        const qsizetype length = characters[i].isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, characters.mid(i, length), Qt::NoModifier);
        // Together with the loop's own increment this steps over the low half of a surrogate pair:
        // for 😀 the length is 2, so the index advances by two and the pair is sent once.
        i += length - 1;
    }
}

TEST_F(EditorPanelTest, TypingRulesDropRefusedCharactersBeforeTheyReachTheField) {
    struct Case {
        QLineEdit* field;
        QString typed;
        QString expected;
    };
    const QString bs(QChar(8));
    // In the first case the dash, letters, space and 中 are dropped one by one and 123 remains. In
    // the second, 95 loses its 5 to Backspace and then takes 7, giving 97. The card field accepts
    // digits and the small x only: the capital X and the Roman numeral ⅹ are both refused.
    const Case cases[] = {
        {ctl->U_balance, U("12-a 中x3"), "123"},
        {ctl->U_balance, "95" + bs + "7", "97"},
        {ctl->U_Tel, "0755-8888 8888", "075588888888"},
        {ctl->U_Mobile, "138x0X+", "1380"},
        {ctl->U_postcode, "10/0.0", "1000"},
        {ctl->U_card, U("1101xX-9 ⅹ"), "1101x9"},
        {ctl->U_card, "12x" + bs + "3", "123"},
        // Fields without a rule take anything.
        {ctl->U_Name, U("张a-1 x😀"), U("张a-1 x😀")},
        {ctl->U_QQ, "12 3&", "12 3&"},
        {ctl->RMBNum, "-5a", "-5a"},
    };
    for (const Case& c : cases) {
        c.field->clear();
        c.field->setFocus();
        Type(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.expected) << c.field->objectName().toStdString() << " " << c.typed.toStdString();
    }
}

TEST_F(EditorPanelTest, TypingRulesLeaveEditingKeysPasteAndInputMethodsOfOtherFieldsAlone) {
    QLineEdit* tel = ctl->U_Tel;
    tel->setText("123");
    // Places the cursor at the end without selecting anything. Left then moves it before the 3,
    // and Delete removes that digit, which leaves 12.
    tel->end(false);
    QTest::keyClick(tel, Qt::Key_Left);
    QTest::keyClick(tel, Qt::Key_Delete);
    EXPECT_EQ(tel->text(), "12");
    QTest::keyClick(tel, Qt::Key_Home);
    Type(tel, "9");
    EXPECT_EQ(tel->text(), "912");

    // Ctrl+V pastes whatever the clipboard holds, and so does a program's insert.
    QTest::keyClick(tel, Qt::Key_End);
    QApplication::clipboard()->setText("a-b");
    QTest::keyClick(tel, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(tel->text(), "912a-b");
    tel->insert(U("中"));
    EXPECT_EQ(tel->text(), U("912a-b中"));

    // A refused input-method commit is dropped; a free field takes it.
    auto commit = [](QWidget* field, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(field, &event);
    };
    ctl->U_postcode->clear();
    commit(ctl->U_postcode, U("中"));
    EXPECT_EQ(ctl->U_postcode->text(), "");
    commit(ctl->U_postcode, "42");
    EXPECT_EQ(ctl->U_postcode->text(), "42");
    ctl->U_Address->clear();
    commit(ctl->U_Address, U("中"));
    EXPECT_EQ(ctl->U_Address->text(), U("中"));
}

// --- balance adjustment ------------------------------------------------------------

TEST_F(EditorPanelTest, BalanceAdjustment) {
    struct Case {
        QString balance, amount;
        bool add;
        QString balanceAfter, amountAfter, box;
        bool red;
    };
    const QString overflow = U("' is not a valid integer value.");
    // Adding resets the amount to 0 on success, while subtracting leaves it in place: 50 - 80
    // gives -30 and keeps 80. The sums have to be formed in more than 32 bits, because the message
    // quotes the true result, for example 2147483647 + 1 as 2147483648. The last case ends exactly
    // on the upper limit and is accepted.
    const Case cases[] = {
        {"50", "80", false, "-30", "80", "", false},
        {"-30", "80", true, "50", "0", "", false},
        {"50", "", true, "50", "", U("添加余额不可为空."), true},
        {"50", "", false, "50", "", U("减去余额不可为空."), true},
        // Neither field changes when a number cannot be read.
        {"50", "8a", true, "50", "8a", "'8a" + overflow, false},
        {"", "5", false, "", "5", "'" + overflow, false},
        {"50", " 5", true, "50", " 5", "' 5" + overflow, false},
        // A result beyond 32 bits is refused, never wrapped.
        {"2147483647", "1", true, "2147483647", "1", "'2147483648" + overflow, false},
        {"-2147483648", "1", false, "-2147483648", "1", "'-2147483649" + overflow, false},
        {"2147483647", "-2147483648", false, "2147483647", "-2147483648", "'4294967295" + overflow, false},
        {"-2147483648", "-2147483648", true, "-2147483648", "-2147483648", "'-4294967296" + overflow, false},
        {"2147483646", "1", true, "2147483647", "0", "", false},
    };
    const QColor normal = ctl->RMBNum->palette().color(QPalette::Base);
    // If the normal background were red itself, the colour checks below could not tell the two
    // states apart.
    ASSERT_NE(normal, QColor(Qt::red));
    for (const Case& c : cases) {
        const std::string name = (c.balance + (c.add ? " + " : " - ") + c.amount).toStdString();
        // Every case starts red: a non-empty amount always restores the colour.
        ctl->RMBNum->clear();
        // Adding an empty amount turns the field red and opens a message box. The clear that
        // follows discards that box, so only the messages of the case itself are compared.
        ctl->Button5->click();
        dialogs.clear();

        ctl->U_balance->setText(c.balance);
        ctl->RMBNum->setText(c.amount);
        (c.add ? ctl->Button5 : ctl->Button6)->click();
        EXPECT_EQ(ctl->U_balance->text(), c.balanceAfter) << name;
        EXPECT_EQ(ctl->RMBNum->text(), c.amountAfter) << name;
        EXPECT_EQ(dialogs.texts(), c.box.isEmpty() ? QStringList() : QStringList{c.box}) << name;
        EXPECT_EQ(ctl->RMBNum->palette().color(QPalette::Base), c.red ? QColor(Qt::red) : normal) << name;
    }
    EXPECT_TRUE(platform.links.empty());
}

// --- copy on double-click -----------------------------------------------------------

TEST_F(EditorPanelTest, DoubleClickCopiesTheWholeTextOfCopyingFieldsOnly) {
    LoadRow(1);
    // The spaces matter: a double-click in a line edit normally selects a single word, and the
    // whole text is wanted here.
    ctl->U_Tel->setText("010 6123 4567");
    ctl->Beizhu->setPlainText(U("第一行 两个词\n第二行"));
    struct Case {
        QWidget* target;  // what the pointer double-clicks
        QString copied;   // empty: nothing copied
    };
    // A text area receives its mouse events through its viewport, and an editable combo box
    // through its inner line edit, so those children are clicked instead of the controls
    // themselves.
    const Case cases[] = {
        {ctl->U_Tel, "010 6123 4567"},
        {ctl->U_Name, U("张三")},
        {ctl->U_Address, U("北京")},
        {ctl->Beizhu->viewport(), U("第一行 两个词\n第二行")},
        {ctl->ID, ""},
        {ctl->U_Sex->lineEdit(), ""},
        {ctl->RMBNum, ""},
    };
    // Gives the amount field some text, so that an untouched clipboard cannot be explained by
    // there being nothing to copy.
    ctl->RMBNum->setText("80 00");
    for (const Case& c : cases) {
        // A known text put on the clipboard before each double-click shows whether the field wrote
        // to it or left it alone.
        QApplication::clipboard()->setText("sentinel");
        QTest::mouseDClick(c.target, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        const QString expected = c.copied.isEmpty() ? QStringLiteral("sentinel") : c.copied;
        EXPECT_EQ(QApplication::clipboard()->text(), expected) << c.target->objectName().toStdString();
    }
    EXPECT_EQ(ctl->U_Tel->selectedText(), "010 6123 4567");
}

// --- chat and mail links ---------------------------------------------------------------

// The field's value is one component of its link: whatever it holds, it can
// only ever be the number or the address.
TEST_F(EditorPanelTest, ChatAndMailLinksCarryTheFieldAsOneEncodedComponent) {
    const std::string site = text::gbk(ui::settings::chatSite());
    // The fixed end of every chat link. Because the field is encoded, a "&Site=x" typed into it
    // becomes %26Site%3Dx and cannot stand in for this part.
    const std::string chatEnd = "&Site=" + site + "&Menu=yes";
    struct Case {
        QLineEdit* field;
        QPushButton* button;
        QString text;
        std::string link;  // empty: the message instead
        QString message;
    };
    // A percent sign is encoded too, so a typed %41 goes out as %2541 and decodes back to %41, not
    // to the letter A. Spaces at either end are kept and sent as %20.
    const Case cases[] = {
        {ctl->U_QQ, ctl->Button12, "12345", "tencent://message/?uin=12345" + chatEnd, ""},
        {ctl->U_QQ, ctl->Button12, " 1 2&3 ", "tencent://message/?uin=%201%202%263%20" + chatEnd, ""},
        {ctl->U_QQ, ctl->Button12, "10001&Site=x", "tencent://message/?uin=10001%26Site%3Dx" + chatEnd, ""},
        {ctl->U_QQ, ctl->Button12, "12#3", "tencent://message/?uin=12%233" + chatEnd, ""},
        {ctl->U_QQ, ctl->Button12, "1?a=%41/b", "tencent://message/?uin=1%3Fa%3D%2541%2Fb" + chatEnd, ""},
        // The chat program takes code page 936 bytes: 张 is D5 C5.
        {ctl->U_QQ, ctl->Button12, U("张1"), "tencent://message/?uin=%D5%C51" + chatEnd, ""},
        {ctl->U_QQ, ctl->Button12, "", "", U("没有QQ号码怎么聊天...")},
        // A mailto: address is UTF-8 (张 is E5 BC A0); "@" stays, all else is encoded.
        {ctl->U_Email, ctl->Button13, U("张 三@例子.cn"),
         "mailto:%E5%BC%A0%20%E4%B8%89@%E4%BE%8B%E5%AD%90.cn", ""},
        {ctl->U_Email, ctl->Button13, "a@b.cn?attach=/etc/passwd&cc=x@y.cn",
         "mailto:a@b.cn%3Fattach%3D%2Fetc%2Fpasswd%26cc%3Dx@y.cn", ""},
        {ctl->U_Email, ctl->Button13, "a@b.cn#x%20", "mailto:a@b.cn%23x%2520", ""},
        {ctl->U_Email, ctl->Button13, "", "", U("没有邮箱地址...")},
    };
    for (const Case& c : cases) {
        platform.links.clear();
        dialogs.clear();
        c.field->setText(c.text);
        c.button->click();
        if (c.link.empty()) {
            EXPECT_TRUE(platform.links.empty()) << c.text.toStdString();
            EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        } else {
            // Comparing the whole list also proves that one click opened one link and no more.
            EXPECT_EQ(platform.links, std::vector<std::string>{c.link});
            EXPECT_TRUE(dialogs.boxes.empty());
        }
    }
}

TEST_F(EditorPanelTest, HelperButtonPopsUpTheMenuWithTheTextExport) {
    // Asserted rather than expected, because the next lines take the first action by index.
    ASSERT_EQ(ctl->FuZhuMenu->actions().size(), 1);
    EXPECT_EQ(ctl->FuZhuMenu->actions()[0], ctl->N12);
    EXPECT_EQ(ctl->N12->text(), U("导出文本文件"));
    panel->show();
    ctl->Button8->click();
    // This line is reached only if the click returns while the menu is still open, so the button
    // has to pop the menu up without waiting for a choice.
    EXPECT_TRUE(ctl->FuZhuMenu->isVisible());
    // An open popup menu grabs mouse and keyboard input, so it is closed before the test ends.
    ctl->FuZhuMenu->hide();
}

}  // namespace
}  // namespace editor_test
