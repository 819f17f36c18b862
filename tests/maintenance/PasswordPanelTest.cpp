/*
 * Each test types two texts into the password panel, clicks one of its buttons and then reads back
 * everything the click could have touched: the boxes raised, the digest in passinfo, the reload
 * counter, the panel's visibility and the two edits. The dialogs, grid and view come from the
 * fixture, and the digest is read over a connection separate from the panel's. The table of
 * accepted and refused passwords runs on both engines, while the remaining tests use the file
 * alone.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "maintenance/PasswordPanel.h"
#include "tests/maintenance/MaintenanceFixture.h"
#include "text/PasswordDigest.h"

namespace maintenance_test {
namespace {

// Compared whole with the text of the box, so any change of wording or punctuation in the panel
// must be repeated here. kChanged also decides which set of checks a case gets.
const QString kMissing = QStringLiteral("请输入密码...");
const QString kDiffer = QStringLiteral("注意:两次密码不一致...");
const QString kChanged = QStringLiteral("密码修改成功...");
const QString kTooLong = QStringLiteral("密码太长:最多255个字节(一个汉字占两个字节),请改短一些...");

// The std::string fill constructor repeats a single char, while a Chinese character takes two
// bytes in code page 936. Repeating "\xC3\xDC" 127 times gives 254 bytes, and the added "a" makes
// 255.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class PasswordPanelTest : public MaintenanceFixture {
protected:
    // A child widget reports isVisible() as false while its parent is hidden, so the window is
    // shown before any test looks at the panel.
    explicit PasswordPanelTest(Engine engine = Engine::File) : MaintenanceFixture(engine) {
        window.resize(400, 300);
        window.show();
    }

    // Without a row the result is empty, so a comparison with a digest fails instead of front()
    // being called on an empty vector.
    std::string storedDigest() const {
        const auto rows = Rows("select passwords from passinfo where ID=0");
        return rows.empty() ? std::string() : rows.front();
    }
    // Shows the panel first because a successful change hides it, and the next case of a loop
    // would otherwise start with a hidden one. setText replaces what an earlier refusal left
    // behind.
    void Type(const QString& first, const QString& second) {
        panel.show();
        testing_support::FindIn<QLineEdit>(&panel, "Pass1")->setText(first);
        testing_support::FindIn<QLineEdit>(&panel, "Pass2")->setText(second);
    }

    QWidget window;
    // Declared after the window so that it is destroyed first, while the window it was given still
    // exists.
    maintenance::PasswordPanel panel{grid, view, &window};
};

struct PasswordCase {
    const char* what;
    QString first, second;
    QString message;
    std::string stored;  // the digest in passinfo afterwards
};

// The change on either engine: the file, and the same records on the server.
class EnginePasswordPanelTest : public PasswordPanelTest, public ::testing::WithParamInterface<Engine> {
protected:
    // GetParam() reads a static that googletest sets before building the fixture, so it can be
    // used here although the WithParamInterface base is not yet constructed.
    EnginePasswordPanelTest() : PasswordPanelTest(GetParam()) {}
};

TEST_P(EnginePasswordPanelTest, StoresTheDigestOnlyWhenBothEditsAgree) {
    const std::vector<PasswordCase> cases = {
        {"both empty", QString(), QString(), kMissing, kStartDigest},
        {"only the second", QString(), QStringLiteral("abc"), kDiffer, kStartDigest},
        {"only the first", QStringLiteral("abc"), QString(), kDiffer, kStartDigest},
        {"letter case differs", QStringLiteral("Secret"), QStringLiteral("secret"), kDiffer, kStartDigest},
        {"trailing blank differs", QStringLiteral("secret "), QStringLiteral("secret"), kDiffer, kStartDigest},
        // Capitals are stored as the digest of the lowercase word: MD5("secret").
        {"same capitals", QStringLiteral("SeCrEt"), QStringLiteral("SeCrEt"), kChanged,
         "5ebe2294ecd0e0f08eab7690d2a6ee69"},
        {"blanks only", QStringLiteral("   "), QStringLiteral("   "), kChanged, "628631f07321b22d8c176c200c855e1b"},
        // The digest of the code page 936 bytes D2 C3 C2 EB, not of UTF-8.
        {"Chinese", QStringLiteral("密码"), QStringLiteral("密码"), kChanged, "d2293e30f0c964c5f6242486aa8a483c"},
        // The start-up prompt takes 255 bytes of code page 936: one more could never be typed again.
        {"255 bytes", QString(255, QLatin1Char('a')), QString(255, QLatin1Char('a')), kChanged,
         text::passwordDigest(std::string(255, 'a'))},
        {"256 bytes", QString(256, QLatin1Char('a')), QString(256, QLatin1Char('a')), kTooLong, kStartDigest},
        {"127 Chinese and 1 letter", QString(127, QChar(0x5BC6)) + QLatin1Char('a'),
         QString(127, QChar(0x5BC6)) + QLatin1Char('a'), kChanged,
         text::passwordDigest(Repeat("\xC3\xDC", 127) + "a")},
        {"128 Chinese", QString(128, QChar(0x5BC6)), QString(128, QChar(0x5BC6)), kTooLong, kStartDigest},
        {"300 bytes", QString(300, QLatin1Char('x')), QString(300, QLatin1Char('x')), kTooLong, kStartDigest},
        {"no code page 936 form", QStringLiteral("a\U0001F600"), QStringLiteral("a\U0001F600"),
         QStringLiteral("密码中含有无法保存的字符,请改用其他字符..."), kStartDigest},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the start digest back before each case. Otherwise the 256-byte case would find the
        // digest stored by an earlier success and fail although the panel had refused correctly.
        ExecElsewhere("update passinfo set passwords='" + kStartDigest + "'");
        dialogs.clear();
        refreshes = 0;
        Type(c.first, c.second);

        testing_support::FindIn<QPushButton>(&panel, "Button10")->click();

        // Comparing the whole list also proves that exactly one box appeared.
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(storedDigest(), c.stored);
        // The expected message alone tells success from refusal: success hides the panel, reloads
        // once and empties both edits, refusal leaves the panel and the typed texts as they were.
        const bool changed = c.message == kChanged;
        EXPECT_EQ(panel.isVisible(), !changed);
        EXPECT_EQ(refreshes, changed ? 1 : 0);
        if (changed) {
            EXPECT_TRUE(testing_support::FindIn<QLineEdit>(&panel, "Pass1")->text().isEmpty());
            EXPECT_TRUE(testing_support::FindIn<QLineEdit>(&panel, "Pass2")->text().isEmpty());
        } else {
            EXPECT_EQ(testing_support::FindIn<QLineEdit>(&panel, "Pass1")->text(), c.first);
            EXPECT_EQ(testing_support::FindIn<QLineEdit>(&panel, "Pass2")->text(), c.second);
        }
    }
}

TEST_F(PasswordPanelTest, AfterAChangeTheGridHasAllRecordsAndThePanelShowsEmptyEdits) {
    // Leaves the grid open on no rows, so the count of 3 below can only come from a reload that
    // sets the full statement again.
    grid.Close();
    grid.SetSQL("select * from info where 0");
    grid.Open();
    Type(QStringLiteral("new"), QStringLiteral("new"));

    testing_support::FindIn<QPushButton>(&panel, "Button10")->click();

    ASSERT_TRUE(grid.Active());
    EXPECT_EQ(grid.RecordCount(), 3);
    EXPECT_EQ(Rows("select count(*) from info"), std::vector<std::string>{"3"});
    panel.show();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(testing_support::FindIn<QLineEdit>(&panel, "Pass1")->text().isEmpty());
    EXPECT_TRUE(testing_support::FindIn<QLineEdit>(&panel, "Pass2")->text().isEmpty());
}

TEST_F(PasswordPanelTest, ClosingWithXKeepsTheTypedTexts) {
    // The texts differ on purpose: if closing ran the password check, it would raise a box, and
    // the test expects none.
    Type(QStringLiteral("one"), QStringLiteral("two"));

    testing_support::FindIn<QPushButton>(&panel, "Button11")->click();
    EXPECT_FALSE(panel.isVisible());
    panel.show();

    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&panel, "Pass1")->text(), QStringLiteral("one"));
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&panel, "Pass2")->text(), QStringLiteral("two"));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(storedDigest(), kStartDigest);
}

TEST_F(PasswordPanelTest, AFailedUpdateReachesTheErrorBoxAndKeepsThePanel) {
    // With passinfo gone the panel's update fails in the engine. The digest can't be read back
    // afterwards, so the checks rest on the box, the edits and the counter.
    testing_support::ExecSql(DbPath(), "drop table passinfo");
    Type(QStringLiteral("new"), QStringLiteral("new"));

    testing_support::FindIn<QPushButton>(&panel, "Button10")->click();

    // An assertion that stops the test, since front() on an empty list is undefined.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes.front().icon, ui::Icon::Error);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&panel, "Pass1")->text(), QStringLiteral("new"));
    EXPECT_EQ(testing_support::FindIn<QLineEdit>(&panel, "Pass2")->text(), QStringLiteral("new"));
    EXPECT_EQ(refreshes, 0);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EnginePasswordPanelTest, testing_support::BothEngines(),
                         testing_support::EngineName);

}  // namespace
}  // namespace maintenance_test
