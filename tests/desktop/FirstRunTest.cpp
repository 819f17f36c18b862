// The first run of an installed copy: the data folder, the new-password window
// and the database it prepares, which the program then opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/MainWindow.h"
#include "ui/testing/ScriptedDialogs.h"
#include "desktop/DataFolder.h"
#include "desktop/DesktopTexts.h"
#include "desktop/FirstRunWindow.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "tests/support/Typing.h"
#include "text/Gbk.h"
#include "text/PasswordDigest.h"

namespace fs = std::filesystem;
using desktop::FirstRunWindow;
using desktop::Prepared;
using testing_support::TestFolder;

namespace {

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DataFolder, FollowsXdgDataHomeOrFallsBackToTheHomeFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/data", "/home/li", "/srv/data/customer-records"},
        {"/srv/data/", "/home/li", "/srv/data/customer-records"},
        {"", "/home/li", "/home/li/.local/share/customer-records"},
        {"relative/data", "/home/li", "/home/li/.local/share/customer-records"},  // ignored: not absolute
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::DataFolder(QString::fromUtf8(c.xdg), QString::fromUtf8(c.home)).lexically_normal(),
                  fs::path(c.expected))
            << c.xdg;
    }
}

TEST(DataFolder, IsMadeWithItsParentsPrivateAndNeverReplacesAFile) {
    TestFolder folder;
    const fs::path nested = folder.Path() / "a" / "b" / "customer-records";
    desktop::makeDataFolder(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(ModeOf(nested), 0700u);
    // Made again: nothing changes, nothing fails.
    std::ofstream(nested / "db.db") << "kept";
    desktop::makeDataFolder(nested);
    EXPECT_EQ(Entries(nested), std::vector<std::string>{"db.db"});

    std::ofstream(folder.Path() / "plain") << "a file";
    EXPECT_THROW(desktop::makeDataFolder(folder.Path() / "plain"), std::runtime_error);
    EXPECT_THROW(desktop::makeDataFolder(folder.Path() / "plain" / "below"), std::runtime_error);
}

// Types into both fields and presses OK on a shown window.
void Submit(FirstRunWindow& window, const QString& first, const QString& second) {
    window.newPassword()->setText(first);
    window.repeatPassword()->setText(second);
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
}

TEST(FirstRunWindow, RefusesAnEmptyPasswordTwoDifferentOnesAndTextOutsideGbk) {
    struct Case {
        const char* what;
        QString first;
        QString second;
        QString problem;
    };
    const Case cases[] = {
        {"empty", {}, {}, FirstRunWindow::emptyText()},
        {"only the repeat typed", {}, QStringLiteral("abc"), FirstRunWindow::emptyText()},
        {"different", QStringLiteral("abc"), QStringLiteral("abd"), FirstRunWindow::mismatchText()},
        {"different case", QStringLiteral("abc"), QStringLiteral("ABC"), FirstRunWindow::mismatchText()},
        {"outside GBK", QStringLiteral("pass😀"), QStringLiteral("pass😀"), FirstRunWindow::notGbkText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirstRunWindow window(QStringLiteral("/data"));
        window.show();
        Submit(window, c.first, c.second);
        EXPECT_TRUE(window.isVisible());
        EXPECT_NE(window.result(), QDialog::Accepted);
        EXPECT_FALSE(window.password());
        EXPECT_TRUE(window.problem()->isVisible());
        EXPECT_EQ(window.problem()->text(), c.problem);
        // Nothing of a refused password stays in the fields.
        EXPECT_TRUE(window.newPassword()->text().isEmpty());
        EXPECT_TRUE(window.repeatPassword()->text().isEmpty());
    }
}

TEST(FirstRunWindow, AcceptsTheSamePasswordTwiceAsGbkBytesInMaskedFields) {
    FirstRunWindow window(QStringLiteral("/data"));
    window.show();
    EXPECT_EQ(window.newPassword()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window.repeatPassword()->echoMode(), QLineEdit::Password);
    Submit(window, QStringLiteral("abc"), QStringLiteral("abd"));  // refused first
    Submit(window, QStringLiteral("张三pw"), QStringLiteral("张三pw"));
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(window.password());
    EXPECT_EQ(*window.password(), std::string("\xD5\xC5\xC8\xFD" "pw"));
}

TEST(FirstRunWindow, EachFieldHoldsAtMost255BytesOfGbk) {
    FirstRunWindow window(QStringLiteral("/data"));
    window.show();
    for (QLineEdit* field : {window.newPassword(), window.repeatPassword()}) {
        field->setFocus();
        // 120 characters of two bytes and 17 of one: 257 bytes typed.
        testing_support::TypeText(field, QString(120, QChar(u'密')) + QStringLiteral("abcdefghijklmnopq"));
        EXPECT_EQ(text::toGbk(field->text())->size(), 255u);
        EXPECT_TRUE(field->text().endsWith(QStringLiteral("mno")));
        // A two-byte character does not fit in the one byte left.
        field->backspace();
        testing_support::TypeText(field, QStringLiteral("密"));
        EXPECT_EQ(text::toGbk(field->text())->size(), 254u);
    }
}

// A first-run window that records what it was asked.
class RecordingUi : public desktop::FirstRunUi {
public:
    std::optional<std::string> answer;
    int asked = 0;
    QStringList errors;
    QStringList messages;
    std::function<void()> whileAsked;  // runs while the window would be open
    std::optional<std::string> askNewPassword() override {
        ++asked;
        if (whileAsked) whileAsked();
        return answer;
    }
    std::optional<desktop::DatabaseChoice> askDatabaseChoice(const std::optional<desktop::DatabaseChoice>&) override {
        return desktop::DatabaseChoice::local();
    }
    void showError(const QString& text) override { errors << text; }
    void showMessage(const QString& text) override { messages << text; }
};

TEST(PrepareDatabase, TheProgramOpensTheNewDatabaseWithThePasswordTypedInTheWindow) {
    TestFolder folder;
    // The real window, driven as a user would: first two different passwords.
    QString firstProblem;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<FirstRunWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        testing_support::TypeText(window->newPassword(), QStringLiteral("王五-2026"));
        testing_support::TypeText(window->repeatPassword(), QStringLiteral("王五-2025"));
        QTest::keyClick(window->repeatPassword(), Qt::Key_Return);
        firstProblem = window->problem()->text();
        testing_support::TypeText(window->newPassword(), QStringLiteral("王五-2026"));
        testing_support::TypeText(window->repeatPassword(), QStringLiteral("王五-2026"));
        QTest::mouseClick(window->okButton(), Qt::LeftButton);
    });
    desktop::WindowFirstRunUi ui(QString::fromStdString(folder.Path().string()));
    ASSERT_EQ(desktop::prepareDatabase(folder.Path(), ui), Prepared::Ready);
    EXPECT_EQ(firstProblem, FirstRunWindow::mismatchText());
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"db.db"});

    const std::string password = text::gbk(QStringLiteral("王五-2026"));
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select passwords from passinfo"),
              std::vector<std::string>{text::passwordDigest(password)});
    EXPECT_TRUE(testing_support::QueryRows(folder.File("db.db"), "select * from info").empty());

    // The program's own start-up accepts it and opens the empty records.
    ui::ScriptedDialogs dialogs;
    dialogs.passwords.push_back(password);
    MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(form.start(), MainWindow::Outcome::Running);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(form.records().RecordCount(), 0);
}

TEST(PrepareDatabase, CancelLeavesNothingAndAnExistingDatabaseIsNeverAskedFor) {
    TestFolder folder;
    RecordingUi ui;
    EXPECT_EQ(desktop::prepareDatabase(folder.Path(), ui), Prepared::Cancelled);
    EXPECT_EQ(ui.asked, 1);
    EXPECT_TRUE(Entries(folder.Path()).empty());

    // Whatever stands at db.db is the program's to judge; it is never replaced.
    for (const char* kind : {"file", "link"}) {
        SCOPED_TRACE(kind);
        fs::remove(folder.Path() / "db.db");
        if (std::string(kind) == "file")
            std::ofstream(folder.Path() / "db.db") << "not a database";
        else
            fs::create_symlink("elsewhere.db", folder.Path() / "db.db");
        RecordingUi existing;
        existing.answer = "abc";
        EXPECT_EQ(desktop::prepareDatabase(folder.Path(), existing), Prepared::Ready);
        EXPECT_EQ(existing.asked, 0);
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"db.db"});
    }
}

TEST(PrepareDatabase, AFailureIsShownAndNothingIsLeft) {
    TestFolder folder;
    const fs::path gone = folder.Path() / "removed";  // a data folder that vanished
    RecordingUi ui;
    ui.answer = "abc";
    EXPECT_EQ(desktop::prepareDatabase(gone, ui), Prepared::Failed);
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_TRUE(ui.errors[0].startsWith(QStringLiteral("无法建立数据库 "))) << ui.errors[0].toStdString();
    EXPECT_TRUE(Entries(folder.Path()).empty());
}

// Two menu starts on an empty data folder: while the first one's window is
// open, the second says so and asks nothing; the first one's password counts.
TEST(PrepareDatabase, ASecondLauncherSaysSoBeforeAskingAnything) {
    TestFolder folder;
    RecordingUi first;
    RecordingUi second;
    first.answer = "abc";
    second.answer = "xyz";
    std::optional<Prepared> secondResult;
    first.whileAsked = [&] { secondResult = desktop::prepareDatabase(folder.Path(), second); };

    EXPECT_EQ(desktop::prepareDatabase(folder.Path(), first), Prepared::Ready);
    EXPECT_EQ(secondResult, std::optional<Prepared>(Prepared::Elsewhere));
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(second.messages,
              QStringList{desktop::texts::firstRunElsewhere(QString::fromStdString(folder.Path().string()))});
    EXPECT_TRUE(second.errors.isEmpty());
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select passwords from passinfo"),
              std::vector<std::string>{text::passwordDigest("abc")});
    // The lock went with the first run; a later start finds the database.
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"db.db"});
    RecordingUi later;
    EXPECT_EQ(desktop::prepareDatabase(folder.Path(), later), Prepared::Ready);
    EXPECT_EQ(later.asked, 0);
    EXPECT_TRUE(later.messages.isEmpty());
}

// A db.db of no bytes (a failed copy, a full disk) is no database: it is kept
// aside under a dated name, said so, and the first run makes a new one.
TEST(PrepareDatabase, AnEmptyDatabaseFileIsKeptAsideAndTheFirstRunOffered) {
    TestFolder folder;
    std::ofstream(folder.Path() / "db.db").close();
    RecordingUi ui;
    ui.answer = "abc";
    EXPECT_EQ(desktop::prepareDatabase(folder.Path(), ui), Prepared::Ready);
    EXPECT_EQ(ui.asked, 1);

    const std::vector<std::string> entries = Entries(folder.Path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "db.db");
    const std::string kept = entries[1];
    EXPECT_EQ(kept.rfind("db.db.empty-" + QDate::currentDate().toString("yyyyMMdd").toStdString(), 0), 0u) << kept;
    EXPECT_EQ(fs::file_size(folder.Path() / kept), 0u);
    EXPECT_EQ(ui.messages, QStringList{desktop::texts::emptyDatabaseKept(
                               QString::fromStdString(folder.Path().string()), QString::fromStdString(kept))});
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select passwords from passinfo"),
              std::vector<std::string>{text::passwordDigest("abc")});

    // Given up at the window: the empty file stays aside, nothing else is made.
    fs::remove(folder.Path() / "db.db");
    std::ofstream(folder.Path() / "db.db").close();
    RecordingUi cancelled;
    EXPECT_EQ(desktop::prepareDatabase(folder.Path(), cancelled), Prepared::Cancelled);
    EXPECT_EQ(cancelled.messages.size(), 1);
    EXPECT_FALSE(fs::exists(folder.Path() / "db.db"));
    EXPECT_EQ(Entries(folder.Path()).size(), 2u);
}

}  // namespace
