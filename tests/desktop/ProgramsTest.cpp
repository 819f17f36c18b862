// The installed programs run as the desktop and a terminal run them: the
// command line before any window, no display, and the launcher's way into the
// user's data folder and on to the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "text/PasswordDigest.h"
#include "tools/SampleData.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram = CR_PROGRAM;
const std::string kLauncher = CR_LAUNCHER;
const std::string kPrepareDb = CR_PREPARE_DB;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "cr-desktop-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Env = std::map<std::string, std::string>;

// A clean environment: no display of any kind unless the case gives one.
std::vector<std::string> EnvironmentOf(const Env& extra, const fs::path& home) {
    Env env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}, {"LANG", "C.UTF-8"}};
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

struct Started {
    pid_t pid;
    fs::path out, err;
};

Started Start(const TempDir& dir, const std::string& program, std::vector<std::string> args, const Env& env) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = EnvironmentOf(env, dir.Path());
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path out = dir.Path() / ".out", err = dir.Path() / ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return {pid, out, err};
}

struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Waits at most `limit` for the end; a program still running is killed and
// reported as -1.
Result Finish(const Started& s, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    Result r;
    for (;;) {
        const pid_t done = ::waitpid(s.pid, &status, WNOHANG);
        if (done == s.pid) {
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            ::kill(s.pid, SIGKILL);
            ::waitpid(s.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.out = ReadFile(s.out);
    r.err = ReadFile(s.err);
    return r;
}

Result RunProgram(const std::string& program, std::vector<std::string> args, const Env& env = {}) {
    TempDir dir;
    return Finish(Start(dir, program, std::move(args), env));
}

std::string NameOf(const std::string& program) { return fs::path(program).filename().string(); }

TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutADisplay) {
    for (const std::string& program : {kProgram, kLauncher, kPrepareDb}) {
        SCOPED_TRACE(NameOf(program));
        for (const char* help : {"--help", "-h"}) {
            const Result r = RunProgram(program, {help});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("--help"), std::string::npos) << r.out;
        }
        for (const char* version : {"--version", "-v"}) {
            const Result r = RunProgram(program, {version});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, NameOf(program) + " " CR_VERSION "\n");
        }
    }
}

TEST(ProgramCommandLine, NoDisplaySaysSoInOneLine) {
    const Env cases[] = {{}, {{"QT_QPA_PLATFORM", "xcb"}}, {{"QT_QPA_PLATFORM", "wayland"}}};
    for (const std::string& program : {kProgram, kLauncher}) {
        for (const Env& env : cases) {
            SCOPED_TRACE(NameOf(program) + (env.empty() ? "" : " " + env.begin()->second));
            TempDir xdg;
            Env withData = env;
            withData["XDG_DATA_HOME"] = (xdg.Path() / "data").string();
            const Result r = RunProgram(program, {}, withData);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(xdg.Path() / "data"));  // nothing was made
        }
    }
}

TEST(ProgramCommandLine, AWrongArgumentIsRefused) {
    for (const std::string& program : {kProgram, kLauncher}) {
        SCOPED_TRACE(NameOf(program));
        const Result r = RunProgram(program, {"--bogus"}, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("bogus"), std::string::npos) << r.err;
        // One folder may be given, not two.
        const Result extra = RunProgram(program, {"one", "two"}, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(extra.exitCode, 2);
        EXPECT_NE(extra.err.find("two"), std::string::npos) << extra.err;
    }
    // A folder that is not there, or a file other than db.db, is refused in one line.
    for (const std::string& wrong : {std::string("no-such-folder"), std::string("/etc/hostname")}) {
        const Result r = RunProgram(kProgram, {wrong}, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(r.exitCode, 2) << wrong;
        EXPECT_NE(r.err.find(wrong), std::string::npos) << r.err;
    }
}

fs::path Link(const std::string& link) {
    std::error_code ignored;
    return fs::read_symlink(link, ignored);
}

// Polls `ready` until it holds or ten seconds have passed.
template <class F>
bool Eventually(F ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

TEST(Launcher, BecomesTheProgramInTheDataFolderWhenItsDatabaseIsThere) {
    TempDir dir;
    const fs::path folder = dir.Path() / "xdg" / "customer-records";
    fs::create_directories(folder);
    tools::CreateDatabase((folder / "db.db").string(), text::passwordDigest("abc"), 3);
    const std::string before = ReadFile(folder / "db.db");

    const Started s = Start(dir, kLauncher, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_DATA_HOME", (dir.Path() / "xdg").string()}});
    const std::string proc = "/proc/" + std::to_string(s.pid);
    // The program waits at its password prompt.
    const bool became = Eventually([&] { return Link(proc + "/exe") == fs::canonical(kProgram); });
    const fs::path cwd = Link(proc + "/cwd");
    ::kill(s.pid, SIGTERM);
    const Result r = Finish(s);
    EXPECT_TRUE(became) << r.err;
    EXPECT_EQ(cwd, fs::canonical(folder));
    EXPECT_EQ(ReadFile(folder / "db.db"), before);
}

// The program, or the launcher as the menu entry starts it with a file (%f),
// on another folder's database: it works in that folder, given by itself or
// by its db.db, and the launcher adds it to its recent folders.
TEST(Launcher, AFolderGivenIsWhereTheProgramRuns) {
    TempDir dir;
    const fs::path folder = dir.Path() / "elsewhere" / "shop";
    fs::create_directories(folder);
    tools::CreateDatabase((folder / "db.db").string(), text::passwordDigest("abc"), 2);
    const fs::path config = dir.Path() / "config";
    const struct { std::string program; std::string argument; } cases[] = {
        {kProgram, folder.string()},
        {kProgram, (folder / "db.db").string()},
        {kLauncher, (folder / "db.db").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NameOf(c.program) + " " + c.argument);
        const Started s = Start(dir, c.program, {c.argument},
                                {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_DATA_HOME", (dir.Path() / "xdg").string()},
                                 {"XDG_CONFIG_HOME", config.string()}});
        const std::string proc = "/proc/" + std::to_string(s.pid);
        // The program waits at its password prompt, in the folder given.
        const bool there = Eventually([&] {
            return Link(proc + "/exe") == fs::canonical(kProgram) && Link(proc + "/cwd") == fs::canonical(folder);
        });
        ::kill(s.pid, SIGTERM);
        const Result r = Finish(s);
        EXPECT_TRUE(there) << r.err;
        EXPECT_FALSE(fs::exists(dir.Path() / "xdg")) << "the data folder is not involved";
    }
    const std::string recent = ReadFile(config / "customer-records" / "customer-records-launcher.conf");
    EXPECT_NE(recent.find(folder.string()), std::string::npos) << recent;
}

TEST(Launcher, FirstRunMakesThePrivateDataFolderAndWaitsForThePassword) {
    TempDir dir;
    const fs::path xdg = dir.Path() / "nested" / "xdg";
    const fs::path folder = xdg / "customer-records";
    const Started s = Start(dir, kLauncher, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_DATA_HOME", xdg.string()}});
    const std::string proc = "/proc/" + std::to_string(s.pid);
    const bool made = Eventually([&] { return Link(proc + "/cwd") == folder; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool stillLauncher = Link(proc + "/exe") == fs::canonical(kLauncher);
    ::kill(s.pid, SIGTERM);
    const Result r = Finish(s);
    EXPECT_TRUE(made) << r.err;
    EXPECT_TRUE(stillLauncher);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No database without a password; the folder's lock file, taken while
    // the window was open, may stay behind a killed launcher (the lock itself
    // ended with the process).
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path().filename(), "db.db.lock");
}

// A data folder whose first run chose a shared database: the launcher goes
// on to the program with that address, and no db.db is made.
TEST(Launcher, ARememberedSharedDatabaseIsWhereTheProgramGoes) {
    TempDir dir;
    const fs::path folder = dir.Path() / "xdg" / "customer-records";
    fs::create_directories(folder);
    const std::string address = "postgresql://%2Fno-such-socket-folder/shop?user=li";
    std::ofstream(folder / "customer-records-launcher.conf")
        << "[database]\nkind=shared\naddress=\"" << address << "\"\n";

    const Started s = Start(dir, kLauncher, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_DATA_HOME", (dir.Path() / "xdg").string()}});
    const std::string proc = "/proc/" + std::to_string(s.pid);
    std::string commandLine;
    // The program shows that it cannot reach the server and waits there.
    const bool became = Eventually([&] {
        if (Link(proc + "/exe") != fs::canonical(kProgram)) return false;
        // Read again until the program's own arguments are there: the link
        // changes a moment before them in the middle of the exec.
        commandLine = ReadFile(proc + "/cmdline");
        return commandLine.find("--database") != std::string::npos;
    });
    const fs::path cwd = Link(proc + "/cwd");
    ::kill(s.pid, SIGTERM);
    const Result r = Finish(s);
    EXPECT_TRUE(became) << r.err;
    EXPECT_NE(commandLine.find(std::string("--database") + '\0' + address + '\0'), std::string::npos)
        << commandLine << " / " << r.err;
    EXPECT_EQ(cwd, fs::canonical(folder));
    EXPECT_FALSE(fs::exists(folder / "db.db"));
}

// --choose-database: the launcher asks where the records are kept before it
// starts anything, though its data folder has a choice and a database; the
// option does not go with a folder, and help names it.
TEST(Launcher, ChooseDatabaseAsksBeforeStartingAnything) {
    TempDir dir;
    const fs::path folder = dir.Path() / "xdg" / "customer-records";
    fs::create_directories(folder);
    tools::CreateDatabase((folder / "db.db").string(), text::passwordDigest("abc"), 3);
    std::ofstream(folder / "customer-records-launcher.conf") << "[database]\nkind=local\n";
    const std::string settings = ReadFile(folder / "customer-records-launcher.conf");
    const Env env{{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_DATA_HOME", (dir.Path() / "xdg").string()}};

    const Started s = Start(dir, kLauncher, {"--choose-database"}, env);
    const std::string proc = "/proc/" + std::to_string(s.pid);
    const bool inFolder = Eventually([&] { return Link(proc + "/cwd") == fs::canonical(folder); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const bool stillLauncher = Link(proc + "/exe") == fs::canonical(kLauncher);
    ::kill(s.pid, SIGTERM);
    const Result r = Finish(s);
    EXPECT_TRUE(inFolder) << r.err;
    EXPECT_TRUE(stillLauncher) << "the program started without the question";
    EXPECT_EQ(ReadFile(folder / "customer-records-launcher.conf"), settings);

    const Result withFolder = RunProgram(kLauncher, {"--choose-database", folder.string()}, env);
    EXPECT_EQ(withFolder.exitCode, 2);
    EXPECT_NE(withFolder.err.find("--choose-database"), std::string::npos) << withFolder.err;
    const Result help = RunProgram(kLauncher, {"--help"});
    EXPECT_NE(help.out.find("--choose-database"), std::string::npos) << help.out;
}

TEST(Launcher, FallsBackToTheHomeFolderWithoutXdgDataHome) {
    TempDir dir;  // also HOME
    const Started s = Start(dir, kLauncher, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
    const fs::path folder = dir.Path() / ".local" / "share" / "customer-records";
    const bool made = Eventually([&] { return Link("/proc/" + std::to_string(s.pid) + "/cwd") == folder; });
    ::kill(s.pid, SIGTERM);
    Finish(s);
    EXPECT_TRUE(made);
}

}  // namespace
