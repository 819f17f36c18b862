// One program per database, with a real second process: the program itself,
// started in the test's folder, waits at its password prompt holding the
// database. A start in the test meanwhile ends with a message and leaves the
// file alone; once the other program is killed (SIGKILL: no clean-up runs),
// the next start opens the database as usual.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "app/startup/InstanceLock.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/WindowFixture.h"

extern char** environ;

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// True once the process holds a whole-file lock (flock) of its own.
bool HoldsAFileLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, owner;
        fields >> number >> kind >> mode >> access >> owner;
        if (kind == "FLOCK" && owner == std::to_string(pid)) return true;
    }
    return false;
}

class OtherProgram {
public:
    // Starts the program in the working directory, without a screen.
    OtherProgram() {
        std::string platform = "QT_QPA_PLATFORM=offscreen";
        std::vector<std::string> environment = {platform};
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) environment.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = CR_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        started_ = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }
    ~OtherProgram() { Kill(); }

    bool WaitForLock() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started_ && std::chrono::steady_clock::now() < until) {
            if (HoldsAFileLock(pid_)) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return false;
            QThread::msleep(20);
        }
        return false;
    }
    // Ends the program the hard way and tells whether the kill ended it.
    bool Kill() {
        if (!started_) return false;
        started_ = false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

TEST(SecondProgram, EndsWhileTheFirstRunsAndAKilledFirstLeavesNoLock) {
    WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 2)});
    const std::string before = faults::FileBytes(w.DbPath());
    OtherProgram first;
    ASSERT_TRUE(first.WaitForLock());

    // The running program, asked to show its window, answers: no message.
    EXPECT_EQ(w.Start(), MainWindow::Outcome::Ended);
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join(" / ").toStdString();
    EXPECT_TRUE(w.dialogs.prompts.empty());
    EXPECT_EQ(faults::FileBytes(w.DbPath()), before);

    ASSERT_TRUE(first.Kill());
    w.dialogs.clear();
    EXPECT_EQ(w.Start(), MainWindow::Outcome::Running);
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join(" / ").toStdString();
    EXPECT_EQ(w.Form().records().RecordCount(), 2);
}

// A program that holds the database but does not answer (one from before
// it answered, or one hanging): the message, and nothing touched.
TEST(SecondProgram, TheMessageWhenTheRunningProgramDoesNotAnswer) {
    WindowFixture w({MakeCustomer("张三", 1)});
    const std::string before = faults::FileBytes(w.DbPath());
    app::InstanceLock other;
    ASSERT_EQ(other.acquire(app::InstanceLock::pathFor(w.DbPath())), app::InstanceLock::Result::Held);
    EXPECT_EQ(w.Start(), MainWindow::Outcome::Ended);
    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("数据库已在另一个窗口中打开,本程序将退出。")});
    EXPECT_TRUE(w.dialogs.prompts.empty());
    EXPECT_EQ(faults::FileBytes(w.DbPath()), before);
}

}  // namespace
