// The launcher's first run on an empty data folder: where the records are
// kept (the file, or a shared database on the private test server), asked in
// the real windows, remembered in the folder, followed by every later start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/DataFolder.h"
#include "desktop/DatabaseChoice.h"
#include "desktop/DatabaseChoiceWindow.h"
#include "desktop/FirstRunWindow.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/Typing.h"
#include "text/PasswordDigest.h"

namespace fs = std::filesystem;
using desktop::DatabaseChoice;
using desktop::DatabaseChoiceWindow;
using desktop::Prepared;
using testing_support::TestFolder;

namespace {

// Drives the modal windows as they come up, one step per window: a step is
// given the window on top and says whether it was its window.
class WindowSteps {
public:
    using Step = std::function<bool(QWidget*)>;
    explicit WindowSteps(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (next_ < steps_.size() && modal && modal->isVisible() && steps_[next_](modal)) ++next_;
        });
        timer_.start(10);
    }
    std::size_t done() const { return next_; }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

template <class W>
WindowSteps::Step On(std::function<void(W&)> act) {
    return [act](QWidget* modal) {
        auto* window = qobject_cast<W*>(modal);
        if (!window) return false;
        act(*window);
        return true;
    };
}

// The first run's windows with nothing else asked of the test.
class WindowUi : public desktop::WindowFirstRunUi {
public:
    using WindowFirstRunUi::WindowFirstRunUi;
    QStringList errors;
    void showError(const QString& text) override { errors << text; }
};

// A start that must ask nothing.
class AskingNothing : public desktop::FirstRunUi {
public:
    std::optional<std::string> askNewPassword() override {
        ADD_FAILURE() << "asked for a password";
        return std::nullopt;
    }
    std::optional<DatabaseChoice> askDatabaseChoice(const std::optional<DatabaseChoice>&) override {
        ADD_FAILURE() << "asked where the records are";
        return std::nullopt;
    }
    void showError(const QString& text) override { ADD_FAILURE() << text.toStdString(); }
    void showMessage(const QString& text) override { ADD_FAILURE() << text.toStdString(); }
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QString FolderText(const TestFolder& folder) { return QString::fromStdString(folder.Path().string()); }

TEST(DatabaseChoice, TheFileIsChosenItsPasswordSetAndLaterStartsAskNothing) {
    TestFolder folder;
    WindowSteps steps({
        On<DatabaseChoiceWindow>([](DatabaseChoiceWindow& w) {
            EXPECT_FALSE(w.sharedPart()->isVisible());
            QTest::mouseClick(w.localButton(), Qt::LeftButton);
        }),
        On<desktop::FirstRunWindow>([](desktop::FirstRunWindow& w) {
            testing_support::TypeText(w.newPassword(), QStringLiteral("abc"));
            testing_support::TypeText(w.repeatPassword(), QStringLiteral("abc"));
            QTest::mouseClick(w.okButton(), Qt::LeftButton);
        }),
    });
    WindowUi ui(FolderText(folder));
    const desktop::Start start = desktop::startInDataFolder(folder.Path(), ui);
    EXPECT_EQ(steps.done(), 2u);
    EXPECT_EQ(start.prepared, Prepared::Ready);
    EXPECT_FALSE(start.sharedAddress);
    EXPECT_TRUE(ui.errors.isEmpty());
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select passwords from passinfo"),
              std::vector<std::string>{text::passwordDigest("abc")});
    EXPECT_EQ(desktop::rememberedChoice(folder.Path()), std::optional<DatabaseChoice>(DatabaseChoice::local()));

    // Later starts go straight to the file; one whose db.db went missing
    // makes a new one without asking where.
    AskingNothing later;
    EXPECT_EQ(desktop::startInDataFolder(folder.Path(), later).prepared, Prepared::Ready);
    fs::remove(folder.Path() / "db.db");
    struct PasswordOnly : AskingNothing {
        std::optional<std::string> askNewPassword() override { return "xyz"; }
    } passwordOnly;
    EXPECT_EQ(desktop::startInDataFolder(folder.Path(), passwordOnly).prepared, Prepared::Ready);
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select passwords from passinfo"),
              std::vector<std::string>{text::passwordDigest("xyz")});
}

TEST(DatabaseChoice, AFolderThatHasItsFileKeepsItAndCancelLeavesNothing) {
    TestFolder folder;
    // Given up at the question: nothing made, nothing remembered, asked again.
    WindowSteps cancel({On<DatabaseChoiceWindow>([](DatabaseChoiceWindow& w) {
        QTest::mouseClick(w.sharedButton(), Qt::LeftButton);
        QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    })});
    WindowUi ui(FolderText(folder));
    EXPECT_EQ(desktop::startInDataFolder(folder.Path(), ui).prepared, Prepared::Cancelled);
    EXPECT_EQ(cancel.done(), 1u);
    for (const auto& entry : fs::directory_iterator(folder.Path())) EXPECT_EQ(entry.path().filename(), "db.db.lock");

    // A folder in use before the question existed: its db.db is kept and the
    // file remembered, nothing asked.
    AskingNothing existing;
    std::ofstream(folder.Path() / "db.db") << "someone's database";
    EXPECT_EQ(desktop::startInDataFolder(folder.Path(), existing).prepared, Prepared::Ready);
    EXPECT_EQ(ReadAll(folder.Path() / "db.db"), "someone's database");
    EXPECT_EQ(desktop::rememberedChoice(folder.Path()), std::optional<DatabaseChoice>(DatabaseChoice::local()));
}

TEST(DatabaseChoice, ASharedAddressIsCheckedRememberedWithoutPasswordAndFollowedLater) {
    const std::string host = testserver::Host();
    CR_REQUIRE_TEST_SERVER(host);
    testserver::ScratchDatabase shop(host);
    TestFolder folder;

    struct Tried {
        QString address;
        QString problem;
        QString left;  // what stays in the field
    };
    std::vector<Tried> tried;
    auto attempt = [&](DatabaseChoiceWindow& w, const QString& address, bool withEnter) {
        w.serverAddress()->clear();
        testing_support::TypeText(w.serverAddress(), address);
        if (withEnter)
            QTest::keyClick(w.serverAddress(), Qt::Key_Return);
        else
            QTest::mouseClick(w.connectButton(), Qt::LeftButton);
        tried.push_back({address, w.addressProblem()->isVisible() ? w.addressProblem()->text() : QString(),
                         w.serverAddress()->text()});
    };
    const QString good = QString::fromStdString(shop.Uri());
    const QString noSuchDatabase = QString::fromStdString(testserver::UriOf(host, "no_such_shop"));
    const QString withPassword = QString::fromStdString(testserver::UriOf(host, shop.Name()) + "&password=secret");
    WindowSteps steps({On<DatabaseChoiceWindow>([&](DatabaseChoiceWindow& w) {
        QTest::mouseClick(w.sharedButton(), Qt::LeftButton);
        EXPECT_TRUE(w.sharedPart()->isVisible());
        attempt(w, QStringLiteral("db.db"), true);
        attempt(w, withPassword, false);
        attempt(w, noSuchDatabase, true);
        attempt(w, good, true);
    })});
    WindowUi ui(FolderText(folder));
    const desktop::Start start = desktop::startInDataFolder(folder.Path(), ui);
    ASSERT_EQ(steps.done(), 1u);
    ASSERT_EQ(tried.size(), 4u);
    EXPECT_EQ(tried[0].problem, DatabaseChoiceWindow::notAnAddressText());
    EXPECT_EQ(tried[1].problem, DatabaseChoiceWindow::passwordInAddressText());
    EXPECT_TRUE(tried[1].left.isEmpty()) << "a typed password does not stay on the screen";
    EXPECT_TRUE(tried[2].problem.startsWith(DatabaseChoiceWindow::unreachableText({}))) << tried[2].problem.toStdString();
    EXPECT_TRUE(tried[2].problem.contains(QStringLiteral("no_such_shop"))) << tried[2].problem.toStdString();
    EXPECT_EQ(tried[3].problem, QString()) << "accepted";

    EXPECT_EQ(start.prepared, Prepared::Ready);
    EXPECT_EQ(start.sharedAddress, std::optional<std::string>(shop.Uri()));
    EXPECT_TRUE(ui.errors.isEmpty());
    EXPECT_FALSE(fs::exists(folder.Path() / "db.db")) << "no file for a shared database";
    const std::string settings = ReadAll(desktop::settingsFile(folder.Path()));
    EXPECT_EQ(settings.find("secret"), std::string::npos) << settings;
    EXPECT_EQ(desktop::rememberedChoice(folder.Path()), std::optional<DatabaseChoice>(DatabaseChoice::server(shop.Uri())));

    // Every later start goes to the remembered address without a question.
    AskingNothing later;
    const desktop::Start again = desktop::startInDataFolder(folder.Path(), later);
    EXPECT_EQ(again.prepared, Prepared::Ready);
    EXPECT_EQ(again.sharedAddress, std::optional<std::string>(shop.Uri()));
    EXPECT_FALSE(fs::exists(folder.Path() / "db.db"));
}

// The question asked again later (--choose-database) shows the choice in use;
// giving up, at the question or at the new file's password, keeps it; a new
// one is remembered, the file only once its db.db is there.
TEST(DatabaseChoice, AskedAgainItShowsTheChoiceInUseAndOnlyANewOneIsRemembered) {
    const std::string host = testserver::Host();
    CR_REQUIRE_TEST_SERVER(host);
    testserver::ScratchDatabase shop(host);
    TestFolder folder;
    const std::string unreachable = "postgresql://%2Fno-such-socket-folder/shop?user=li";
    desktop::rememberChoice(folder.Path(), DatabaseChoice::server(unreachable));
    const auto remembered = [&] { return desktop::rememberedChoice(folder.Path()); };
    struct Shown {
        QString current;
        bool sharedPart = false;
        QString address;
        QString focus;  // the control that takes the keys
    };
    Shown shown;
    const auto look = [&](DatabaseChoiceWindow& w) {
        shown = {w.currentChoice()->isVisible() ? w.currentChoice()->text() : QString(), w.sharedPart()->isVisible(),
                 w.serverAddress()->text(), w.focusWidget() ? w.focusWidget()->objectName() : QString()};
    };
    const auto cancelAt = [&](DatabaseChoiceWindow& w) {
        look(w);
        QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    };
    const auto passwordCancelled = On<desktop::FirstRunWindow>(
        [](desktop::FirstRunWindow& w) { QTest::mouseClick(w.cancelButton(), Qt::LeftButton); });
    const auto passwordSet = On<desktop::FirstRunWindow>([](desktop::FirstRunWindow& w) {
        testing_support::TypeText(w.newPassword(), QStringLiteral("abc"));
        testing_support::TypeText(w.repeatPassword(), QStringLiteral("abc"));
        QTest::mouseClick(w.okButton(), Qt::LeftButton);
    });
    const auto chooseLocal = On<DatabaseChoiceWindow>([&](DatabaseChoiceWindow& w) {
        look(w);
        QTest::mouseClick(w.localButton(), Qt::LeftButton);
    });
    WindowUi ui(FolderText(folder));

    // The shared database in use: its address is there to be taken again.
    {
        WindowSteps steps({On<DatabaseChoiceWindow>(cancelAt)});
        EXPECT_EQ(desktop::changeDatabaseChoice(folder.Path(), ui), Prepared::Cancelled);
        ASSERT_EQ(steps.done(), 1u);
    }
    EXPECT_EQ(shown.current, DatabaseChoiceWindow::currentChoiceText(DatabaseChoice::server(unreachable)));
    EXPECT_TRUE(shown.sharedPart);
    EXPECT_EQ(shown.address, QString::fromStdString(unreachable));
    EXPECT_EQ(shown.focus, QStringLiteral("serverAddress"));
    EXPECT_EQ(remembered(), std::optional<DatabaseChoice>(DatabaseChoice::server(unreachable)));

    // This computer chosen, then the new file's password given up: the shared
    // database stays the choice and no file is made.
    {
        WindowSteps steps({chooseLocal, passwordCancelled});
        EXPECT_EQ(desktop::changeDatabaseChoice(folder.Path(), ui), Prepared::Cancelled);
        EXPECT_EQ(steps.done(), 2u);
    }
    EXPECT_EQ(remembered(), std::optional<DatabaseChoice>(DatabaseChoice::server(unreachable)));
    EXPECT_FALSE(fs::exists(folder.Path() / "db.db"));

    // ... and with the password set, the file is made and remembered.
    {
        WindowSteps steps({chooseLocal, passwordSet});
        EXPECT_EQ(desktop::changeDatabaseChoice(folder.Path(), ui), Prepared::Ready);
        EXPECT_EQ(steps.done(), 2u);
    }
    EXPECT_EQ(remembered(), std::optional<DatabaseChoice>(DatabaseChoice::local()));
    EXPECT_EQ(testing_support::QueryRows(folder.File("db.db"), "select passwords from passinfo"),
              std::vector<std::string>{text::passwordDigest("abc")});
    // The next start follows it without a question.
    AskingNothing later;
    const desktop::Start start = desktop::startInDataFolder(folder.Path(), later);
    EXPECT_EQ(start.prepared, Prepared::Ready);
    EXPECT_FALSE(start.sharedAddress);

    // The file in use: its button has the focus, the shared part is closed;
    // given up, the file stays the choice.
    {
        WindowSteps steps({On<DatabaseChoiceWindow>(cancelAt)});
        EXPECT_EQ(desktop::changeDatabaseChoice(folder.Path(), ui), Prepared::Cancelled);
        ASSERT_EQ(steps.done(), 1u);
    }
    EXPECT_EQ(shown.current, DatabaseChoiceWindow::currentChoiceText(DatabaseChoice::local()));
    EXPECT_FALSE(shown.sharedPart);
    EXPECT_EQ(shown.focus, QStringLiteral("localButton"));
    EXPECT_EQ(remembered(), std::optional<DatabaseChoice>(DatabaseChoice::local()));

    // A shared database that answers becomes the choice; the file stays as it was.
    const std::string before = ReadAll(folder.Path() / "db.db");
    {
        WindowSteps steps({On<DatabaseChoiceWindow>([&](DatabaseChoiceWindow& w) {
            QTest::mouseClick(w.sharedButton(), Qt::LeftButton);
            testing_support::TypeText(w.serverAddress(), QString::fromStdString(shop.Uri()));
            QTest::keyClick(w.serverAddress(), Qt::Key_Return);
        })});
        EXPECT_EQ(desktop::changeDatabaseChoice(folder.Path(), ui), Prepared::Ready);
        EXPECT_EQ(steps.done(), 1u);
    }
    EXPECT_EQ(remembered(), std::optional<DatabaseChoice>(DatabaseChoice::server(shop.Uri())));
    EXPECT_EQ(desktop::startInDataFolder(folder.Path(), later).sharedAddress, std::optional<std::string>(shop.Uri()));
    EXPECT_EQ(ReadAll(folder.Path() / "db.db"), before);
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(" / ").toStdString();
}

// A folder whose db.db comes from before the question existed has the file in
// use, though nothing is remembered yet.
TEST(DatabaseChoice, AskedAgainInAFolderWithOnlyItsFileShowsTheFile) {
    TestFolder folder;
    testing_support::CreateDatabase(folder.File("db.db"), text::passwordDigest("abc"), {});
    QString current;
    WindowSteps steps({On<DatabaseChoiceWindow>([&](DatabaseChoiceWindow& w) {
        current = w.currentChoice()->text();
        QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    })});
    WindowUi ui(FolderText(folder));
    EXPECT_EQ(desktop::changeDatabaseChoice(folder.Path(), ui), Prepared::Cancelled);
    EXPECT_EQ(steps.done(), 1u);
    EXPECT_EQ(current, DatabaseChoiceWindow::currentChoiceText(DatabaseChoice::local()));
    EXPECT_FALSE(desktop::rememberedChoice(folder.Path()));
}

// A settings file edited by hand into something unsound is no choice: the
// question comes again rather than a password being read from it.
TEST(DatabaseChoice, AnUnsoundRememberedChoiceIsNone) {
    TestFolder folder;
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"unknown kind", "[database]\nkind=cloud\n"},
        {"no URI", "[database]\nkind=shared\naddress=/srv/shop\n"},
        {"password in the URI", "[database]\nkind=shared\naddress=\"postgresql://li:secret@server/shop\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(desktop::settingsFile(folder.Path()), std::ios::trunc) << c.text;
        EXPECT_FALSE(desktop::rememberedChoice(folder.Path()));
    }
    EXPECT_THROW(desktop::rememberChoice(folder.Path(), DatabaseChoice::server("postgresql://li:secret@server/shop")),
                 std::runtime_error);
}

}  // namespace
