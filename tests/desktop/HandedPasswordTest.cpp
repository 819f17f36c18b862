// The first run's password handed from the launcher to the program through
// an inherited pipe: read once, never left in the environment, and only
// from a pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/MainWindow.h"
#include "desktop/HandedPassword.h"
#include "tests/support/WindowFixture.h"

namespace {

// Both ends of the handoff run in one process here: handPasswordOn names a descriptor in an
// environment variable, and takeHandedPassword reads the password, unsets the variable and closes
// the descriptor. The variable and the descriptor table are process-wide, so a value left behind
// would reach the next case. The last test skips the pipe and gives the password straight to
// MainWindow before start().
TEST(HandedPassword, TravelsThroughAPipeAndIsReadOnce) {
    const std::string passwords[] = {"abc", "\xC3\xDC\xC2\xEB" /* 密码 */, std::string(255, 'x')};
    for (const std::string& password : passwords) {
        ASSERT_TRUE(desktop::handPasswordOn(password));
        const char* named = std::getenv(desktop::kPasswordFdVariable);
        ASSERT_TRUE(named);
        EXPECT_EQ(std::string(named).find(password), std::string::npos) << "the environment names a descriptor only";
        // Taken as a number now, because the pointer from getenv may not outlive the unsetting
        // below.
        const int fd = std::atoi(named);
        // A closed descriptor fails here too: fcntl then gives -1, which has the FD_CLOEXEC bit
        // set.
        EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "the program inherits it";

        EXPECT_EQ(desktop::takeHandedPassword(), password);
        EXPECT_EQ(std::getenv(desktop::kPasswordFdVariable), nullptr);
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed once read";
        EXPECT_EQ(desktop::takeHandedPassword(), std::nullopt);
    }
}

TEST(HandedPassword, AnythingButAnInheritedPipeIsIgnored) {
    const int file = ::open("/dev/null", O_RDONLY);
    // Above the standard streams, so the refusal rests on /dev/null not being a pipe.
    ASSERT_GE(file, 3);
    const std::string named[] = {std::to_string(file), "0", "2", "not a number", "", "99999"};
    for (const std::string& value : named) {
        ::setenv(desktop::kPasswordFdVariable, value.c_str(), 1);
        EXPECT_EQ(desktop::takeHandedPassword(), std::nullopt) << value;
        EXPECT_EQ(std::getenv(desktop::kPasswordFdVariable), nullptr) << value;
    }
    ::close(file);
}

TEST(HandedPassword, TheWindowStartsLoggedInOnceWithoutAsking) {
    testing_support::WindowFixture w({testing_support::MakeCustomer("张三", 1)}, "abc");
    {
        MainWindow form(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
        form.logInOnceWith("abc");
        EXPECT_EQ(form.start(), MainWindow::Outcome::Running);
        EXPECT_TRUE(w.dialogs.prompts.empty());
        EXPECT_TRUE(w.dialogs.boxes.empty());
    }
    // Every later start asks as before.
    w.dialogs.passwords.push_back("abc");
    MainWindow again(std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(again.start(), MainWindow::Outcome::Running);
    // The first window recorded no prompt, so this one is the second window's.
    EXPECT_EQ(w.dialogs.prompts.size(), 1u);
}

}  // namespace
