// cr-prepare-db run as a user runs it: the password on a pipe or typed on a
// terminal, the database checked with SQLite afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QStringEncoder>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/Database.h"
#include "db/Dataset.h"
#include "tests/support/TestServer.h"
#include "tests/tools/ToolsTestSupport.h"
#include "tools/SampleData.h"

namespace tools_test {
namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::vector<char*> Argv(std::vector<std::string>& args) {
    args.insert(args.begin(), CR_PREPARE_DB);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs the tool in `cwd` with `input` on a pipe as its standard input;
// `meanwhile` runs once the input is written, while the tool may still run.
RunResult RunTool(const fs::path& cwd, std::vector<std::string> args, const std::string& input,
                  const std::function<void(pid_t)>& meanwhile = {}) {
    ::signal(SIGPIPE, SIG_IGN);  // the tool may refuse without reading its input
    TempDir outputs;
    const fs::path outPath = outputs / "out", errPath = outputs / "err";
    auto argv = Argv(args);

    int in[2];
    if (::pipe(in) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    if (meanwhile) meanwhile(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {ExitCodeOf(status), ReadFile(outPath), ReadFile(errPath)};
}

RunResult RunTool(const TempDir& dir, std::vector<std::string> args, const std::string& input,
                  const std::function<void(pid_t)>& meanwhile = {}) {
    return RunTool(dir.Path(), std::move(args), input, meanwhile);
}

// `times` copies of a UTF-8 text.
std::string Repeat(const std::string& utf8, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += utf8;
    return out;
}

std::string storedDigest(const fs::path& db) {
    return Db(db).Value("select passwords from passinfo where ID=0");
}

// ---------------------------------------------------------------------------

TEST(PrepareDbTest, CreatesTheTablesTheProgramReads) {
    TempDir dir;
    const RunResult r = RunTool(dir, {}, "abc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only db.db: no temporary file is left beside it.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"db.db"});

    Db db(dir / "db.db");
    const auto columns = db.Query("pragma table_info(info)");  // cid, name, type, notnull, default, pk
    ASSERT_EQ(columns.size(), ExpectedInfoColumns().size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(*columns[i][1], ExpectedInfoColumns()[i]) << "column " << i;
        const QString type = QString::fromStdString(*columns[i][2]).toLower();
        EXPECT_EQ(*columns[i][5], i == 0 ? "1" : "0") << "column " << i;
        if (i == 0 || i == 4)
            EXPECT_EQ(type, "integer") << "column " << i;
        else
            EXPECT_EQ(type, "text") << "column " << i;
    }
    EXPECT_EQ(db.Value("select count(*) from info"), "0");
    EXPECT_EQ(db.Query("select ID, passwords from passinfo"),
              (std::vector<Row>{{"0", "900150983cd24fb0d6963f7d28e17f72"}}));
    // Code page 936 bytes pass through a UTF-8 database unchanged.
    EXPECT_EQ(db.Value("pragma encoding"), "UTF-8");
    EXPECT_EQ(db.Value("pragma integrity_check"), "ok");
}

TEST(PrepareDbTest, NumbersNewRecordsAfterTheLargestAndReadsBalancesAsNumbers) {
    TempDir dir;
    ASSERT_EQ(RunTool(dir, {"--samples", "50"}, "abc\n").exitCode, 0);
    const std::string number = ExpectedInfoColumns()[0];
    const std::string name = ExpectedInfoColumns()[1];
    const std::string balance = ExpectedInfoColumns()[4];
    Db db(dir / "db.db", true);
    db.Query("delete from info where \"" + number + "\" in (20, 41)");
    // The program's add command names 13 columns and leaves the number to the
    // engine, binding the balance as text.
    db.Query("insert into info(\"" + name + "\", \"" + balance + "\") values('new', '-20')");
    const auto rows = db.Query("select \"" + number + "\", \"" + name + "\", typeof(\"" + balance + "\"), \"" +
                               balance + "\" from info");
    ASSERT_EQ(rows.size(), 49u);
    EXPECT_EQ(rows.back(), (Row{"51", "new", "integer", "-20"}));
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(std::stoi(*rows[i - 1][0]), std::stoi(*rows[i][0])) << "rows come in number order";
}

struct PasswordCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string digest;
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.what; }

class PrepareDbPasswordTest : public testing::TestWithParam<PasswordCase> {};

TEST_P(PrepareDbPasswordTest, StoresTheDigestOfTheFirstLineOnly) {
    const PasswordCase& c = GetParam();
    TempDir dir;
    const RunResult r = RunTool(dir, c.args, c.input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(storedDigest(dir / "db.db"), c.digest);
    // The password itself appears nowhere: not in the output, not in the file.
    const std::string typed = c.input.substr(0, c.input.find_first_of("\r\n"));
    if (typed.size() >= 4) {
        EXPECT_EQ(r.out.find(typed), std::string::npos);
        EXPECT_EQ(r.err.find(typed), std::string::npos);
        EXPECT_EQ(ReadFile(dir / "db.db").find(typed), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pipe, PrepareDbPasswordTest,
    testing::Values(
        PasswordCase{"plain", {}, "abc\n", "900150983cd24fb0d6963f7d28e17f72"},
        // Capital letters count as small ones, and the CR of a CR LF line end goes.
        PasswordCase{"capitals, CR LF", {}, "ABC\r\n", "900150983cd24fb0d6963f7d28e17f72"},
        PasswordCase{"no line end", {}, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        PasswordCase{"second line ignored", {}, "abc\nnext\n", "900150983cd24fb0d6963f7d28e17f72"},
        PasswordCase{"spaces kept", {}, " pw \n", "fb2e39e3717f21ab7e420b76f06d5e3a"},
        // MD5 of C3 DC C2 EB, the code page 936 bytes of the UTF-8 input.
        PasswordCase{"Chinese", {}, "密码\n", "d2293e30f0c964c5f6242486aa8a483c"},
        PasswordCase{"secret", {"--samples", "3"}, "Secret-Pw9\n", "53f61b510f4b901623c4c28b08e9e323"},
        PasswordCase{"empty when allowed", {"--allow-empty-password"}, "\n", "d41d8cd98f00b204e9800998ecf8427e"},
        // The longest the program's password prompt takes: 255 bytes of code page 936.
        PasswordCase{"255 letters", {}, std::string(255, 'a') + "\n", "46bc249a5a8fc5d622cf12c42c463ae0"},
        PasswordCase{"127 Chinese and a letter", {}, Repeat("密", 127) + "a\n", "8f56762ebeb184e2cbfaf2f8fa023a12"}),
    [](const testing::TestParamInfo<PasswordCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(PrepareDbTest, WarnsAboutAnAllowedEmptyPassword) {
    TempDir dir;
    const RunResult r = RunTool(dir, {"--allow-empty-password"}, "\n");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("empty"), std::string::npos) << r.err;
}

struct RefusalCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string message;  // part of what stderr says
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class PrepareDbRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(PrepareDbRefusalTest, CreatesNothing) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const RunResult r = RunTool(dir, c.args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pipe, PrepareDbRefusalTest,
    testing::Values(
        RefusalCase{"empty password", {}, "\n", 1, "empty"},
        RefusalCase{"empty password on CR LF", {"--samples", "5"}, "\r\n", 1, "empty"},
        RefusalCase{"no input", {}, "", 1, "no password"},
        RefusalCase{"character outside GBK", {}, "pass\xF0\x9F\x98\x80\n", 1, "GBK"},
        RefusalCase{"not UTF-8", {}, "pass\xFF\n", 1, "UTF-8"},
        // Longer than the program's password prompt takes, in code page 936 bytes.
        RefusalCase{"256 letters", {}, std::string(256, 'a') + "\n", 1, "too long"},
        RefusalCase{"300 letters", {"--samples", "5"}, std::string(300, 'a') + "\n", 1, "too long"},
        RefusalCase{"128 Chinese", {}, Repeat("密", 128) + "\n", 1, "too long"},
        RefusalCase{"negative samples", {"--samples", "-5"}, "abc\n", 2, "--samples"},
        RefusalCase{"samples not a number", {"--samples", "many"}, "abc\n", 2, "--samples"},
        RefusalCase{"samples missing", {"--samples"}, "abc\n", 2, "--samples"},
        RefusalCase{"seed too large", {"--seed", "4294967296"}, "abc\n", 2, "--seed"},
        RefusalCase{"unknown option", {"--force"}, "abc\n", 2, "--force"},
        RefusalCase{"two paths", {"a.db", "b.db"}, "abc\n", 2, "one database"},
        RefusalCase{"missing folder", {"nowhere/db.db"}, "abc\n", 1, "nowhere"}),
    [](const testing::TestParamInfo<RefusalCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(PrepareDbTest, NeverOverwritesWhatStandsAtThePath) {
    // A file, a folder, and a link to a file that does not exist yet: the
    // link's target must not be created through it either.
    TempDir dir;
    WriteFile(dir / "db.db", "keep me");
    fs::create_directory(dir / "folder.db");
    fs::create_symlink("target.db", dir / "link.db");
    const auto before = dir.Entries();
    for (const std::string path : {"db.db", "folder.db", "link.db"}) {
        SCOPED_TRACE(path);
        const RunResult r = RunTool(dir, {"--samples", "10", path}, "abc\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(dir / "db.db"), "keep me");
    EXPECT_EQ(dir.Entries(), before);
}

TEST(PrepareDbTest, CreatesAtAPathInAnotherFolder) {
    TempDir dir, elsewhere;
    const RunResult r = RunTool(elsewhere, {(dir / "customers.db").string()}, "abc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"customers.db"});
    EXPECT_TRUE(elsewhere.Entries().empty());
    EXPECT_EQ(storedDigest(dir / "customers.db"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(PrepareDbTest, AnInterruptedRunLeavesNothing) {
    TempDir dir;
    bool started = false;
    const RunResult r = RunTool(dir, {"--samples", "100000000"}, "abc\n", [&](pid_t pid) {
        // Stop it once its temporary file is there, long before it could end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(started = !dir.Entries().empty()) && std::chrono::steady_clock::now() < deadline)
            ::usleep(10'000);
        ::usleep(100'000);
        ::kill(pid, SIGINT);
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_TRUE(dir.Entries().empty());
}

// ---------------------------------------------------------------------------
// Sample customers

Customer CustomerOf(const Row& row) {
    auto at = [&](std::size_t i) { return row.at(i).value_or("<null>"); };
    return {at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13)};
}

TEST(PrepareDbTest, SamplesArePlausibleCustomersInCodePage936) {
    TempDir dir;
    const RunResult r = RunTool(dir, {"--samples", "50"}, "abc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Db db(dir / "db.db");
    const auto rows = db.Query("select * from info");
    ASSERT_EQ(rows.size(), 50u);

    bool richer = false, poorer = false, owing = false, twoLines = false, noRemark = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        const Customer c = CustomerOf(rows[i]);
        ExpectPlausible(c, "row " + std::to_string(i + 1));
        const long long balance = std::stoll(c.balance);
        richer |= balance > 100000;
        poorer |= balance >= 0 && balance < 100000;
        owing |= balance < 0;
        twoLines |= c.remark.find("\r\n") != std::string::npos;
        noRemark |= c.remark.empty();
    }
    EXPECT_TRUE(richer && poorer && owing) << "balances on both sides of 100000 and below zero";
    EXPECT_TRUE(twoLines && noRemark) << "empty remarks and two-line remarks";
    // Stored as numbers, so the spreadsheet export receives numbers.
    EXPECT_EQ(db.Value("select count(*) from info where typeof(\"" + ExpectedInfoColumns()[4] + "\") <> 'integer'"),
              "0");
    EXPECT_EQ(db.Value("select count(*) from info where " + ExpectedInfoColumns()[0] + " <> rowid"), "0");
}

std::string Dump(const fs::path& db) {
    std::string all;
    for (const Row& row : Db(db).Query("select * from info"))
        for (const auto& cell : row) all += cell.value_or("<null>") + '\x1F';
    return all;
}

TEST(PrepareDbTest, SamplesDependOnlyOnTheSeed) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"a.db", {"--samples", "40", "--seed", "7"}},
        {"b.db", {"--samples", "40", "--seed=7"}},
        {"c.db", {"--samples", "40", "--seed", "8"}},
        {"d.db", {"--samples", "40"}},
        {"e.db", {"--samples", "40"}},
    };
    for (auto [path, args] : runs) {
        args.push_back(path);
        ASSERT_EQ(RunTool(dir, args, "abc\n").exitCode, 0) << path;
    }
    EXPECT_EQ(Dump(dir / "a.db"), Dump(dir / "b.db"));
    EXPECT_NE(Dump(dir / "a.db"), Dump(dir / "c.db"));
    EXPECT_EQ(Dump(dir / "d.db"), Dump(dir / "e.db"));
    EXPECT_NE(Dump(dir / "d.db"), Dump(dir / "a.db"));
}

// ---------------------------------------------------------------------------
// The password typed on a terminal

// The tool on a pseudo terminal: what it writes is collected, lines are typed
// only once the awaited prompt is there (the echo is off by then).
class Terminal {
public:
    Terminal(const fs::path& cwd, std::vector<std::string> args) {
        auto argv = Argv(args);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }

    // Waits until `text` has been written after everything awaited before.
    bool Await(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const auto found = transcript_.find(text, seen_);
            if (found != std::string::npos) {
                seen_ = found + text.size();
                return true;
            }
            if (!ReadSome(deadline)) return false;
        }
    }

    void Type(const std::string& line) {
        const std::string keys = line + "\n";
        if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("write to the terminal failed");
    }

    // Reads to the end and returns the exit code; -1 when the tool is still
    // running (waiting for more input), which ends it.
    int Finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadSome(deadline)) {
        }
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return ExitCodeOf(status);
            }
            ::usleep(50'000);
        }
        return -1;  // the destructor ends it
    }

    const std::string& Transcript() const { return transcript_; }

    // Ctrl-C, as the terminal sends it.
    void Interrupt() {
        if (::write(master_, "\x03", 1) != 1) throw std::runtime_error("write to the terminal failed");
    }

    bool Echoing() const {
        termios t{};
        return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

private:
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO once the tool has ended
        transcript_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string transcript_;
    std::size_t seen_ = 0;
};

struct TypingCase {
    const char* what;
    std::vector<std::string> lines;  // typed in turn, each at the next prompt
    int exitCode;
    std::string digest;   // empty: no database
    std::string message;  // part of what the terminal shows
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.what; }

class PrepareDbTypingTest : public testing::TestWithParam<TypingCase> {};

TEST_P(PrepareDbTypingTest, AsksTwiceWithoutEcho) {
    const TypingCase& c = GetParam();
    TempDir dir;
    Terminal terminal(dir.Path(), {});
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        ASSERT_TRUE(terminal.Await("password: ")) << "prompt " << i << " missing:\n" << terminal.Transcript();
        terminal.Type(c.lines[i]);
    }
    EXPECT_EQ(terminal.Finish(), c.exitCode) << terminal.Transcript();
    EXPECT_NE(terminal.Transcript().find(c.message), std::string::npos) << terminal.Transcript();
    for (const std::string& line : c.lines) {
        if (!line.empty()) {
            EXPECT_EQ(terminal.Transcript().find(line), std::string::npos) << "echoed: " << line;
        }
    }
    if (c.digest.empty()) {
        EXPECT_TRUE(dir.Entries().empty());
    } else {
        EXPECT_EQ(storedDigest(dir / "db.db"), c.digest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, PrepareDbTypingTest,
    testing::Values(
        TypingCase{"same twice", {"pw1-typed", "pw1-typed"}, 0, "b30a686aab56d5ad4b0afae3e73b8e20", "Created"},
        TypingCase{"differs then same", {"first-pw", "other-pw", "third-pw", "third-pw"}, 0,
                   "f3714d695f85e2e81f229a85857a556b", "differ"},
        TypingCase{"empty then same", {"", "pw1-typed", "pw1-typed"}, 0, "b30a686aab56d5ad4b0afae3e73b8e20",
                   "empty"},
        TypingCase{"too long then same", {std::string(256, 'x'), "pw1-typed", "pw1-typed"}, 0,
                   "b30a686aab56d5ad4b0afae3e73b8e20", "too long"},
        TypingCase{"differs three times", {"one-a", "one-b", "two-a", "two-b", "three-a", "three-b"}, 1, "",
                   "3 tries"}),
    [](const testing::TestParamInfo<TypingCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(PrepareDbTest, CtrlCAtThePromptGivesTheEchoBack) {
    TempDir dir;
    Terminal terminal(dir.Path(), {});
    ASSERT_TRUE(terminal.Echoing());
    ASSERT_TRUE(terminal.Await("password: ")) << terminal.Transcript();
    EXPECT_FALSE(terminal.Echoing());
    terminal.Interrupt();
    EXPECT_EQ(terminal.Finish(), 130) << terminal.Transcript();
    EXPECT_TRUE(terminal.Echoing());
    EXPECT_TRUE(dir.Entries().empty());
}

// ---------------------------------------------------------------------------
// Importing customers

TEST(PrepareDbTest, ImportsIntoANewOrAnExistingDatabaseWithTheReport) {
    TempDir dir;
    WriteFile(dir / "customers.csv",
              "\xEF\xBB\xBF" "Name,Mobile,Remark\r\n"
              "\xE5\xBC\xA0\xE4\xB8\x89,13800138000,\"two\r\nlines\"\r\n"   // 张三
              "\xE6\x9D\x8E\xE5\x9B\x9B,1380013800x,\r\n");                   // 李四
    RunResult r = RunTool(dir, {"--import", "customers.csv", "db.db"}, "abc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\xE6\x96\xB0\xE5\xBB\xBA: 1 "), std::string::npos) << r.out;  // 新建: 1
    EXPECT_NE(r.out.find("\xE7\xAC\xAC 3 \xE8\xA1\x8C"), std::string::npos) << r.out;      // 第 3 行
    {
        Db db(dir / "db.db");
        const auto rows = db.Query("select * from info");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], std::optional<std::string>("\xD5\xC5\xC8\xFD"));  // 张三 in code page 936
        EXPECT_EQ(rows[0][8], std::optional<std::string>("13800138000"));
        EXPECT_EQ(rows[0][13], std::optional<std::string>("two\r\nlines"));
    }
    // Again into the database that is there now: no password asked, the
    // customer found as a duplicate.
    r = RunTool(dir, {"--import", "customers.csv", "db.db"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\xE6\x96\xB0\xE5\xBB\xBA: 0 "), std::string::npos) << r.out;
    EXPECT_EQ(Db(dir / "db.db").Value("select count(*) from info"), "1");
    // Stopping at the refused row imports nothing.
    r = RunTool(dir, {"--import", "customers.csv", "--add-duplicates", "--stop-on-refused", "db.db"}, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Db(dir / "db.db").Value("select count(*) from info"), "1");
}

TEST(PrepareDbTest, AnImportWhoseCharacterSetIsUnsureWaitsForTheUsersChoice) {
    TempDir dir;
    ASSERT_EQ(RunTool(dir, {}, "abc\n").exitCode, 0);
    // Big5 bytes are valid GBK too, of other characters.
    const QByteArray big5 = QStringEncoder("Big5").encode(QStringLiteral(
        "姓名,地址,備註\r\n陳大文,臺北市中正區重慶南路一段122號,老顧客，每個月來一次\r\n"
        "林美麗,高雄市前鎮區中華五路789號,喜歡喝茶，介紹了三位朋友\r\n"
        "黃志明,臺中市西屯區臺灣大道三段99號,希望下次來的時候有新的產品\r\n"));
    WriteFile(dir / "big5.csv", big5.toStdString());
    RunResult r = RunTool(dir, {"--import", "big5.csv", "db.db"}, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--charset"), std::string::npos) << r.err;
    EXPECT_EQ(Db(dir / "db.db").Value("select count(*) from info"), "0");
    r = RunTool(dir, {"--import", "big5.csv", "--charset", "Big5", "db.db"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Db(dir / "db.db").Value("select \"\xD0\xD5\xC3\xFB\" from info where rowid=1"),
              "\xEA\x90\xB4\xF3\xCE\xC4");  // 陳大文 in code page 936
}

TEST(PrepareDbTest, AKilledImportLeavesTheDatabaseAsItWas) {
    TempDir dir;
    ASSERT_EQ(RunTool(dir, {"--samples", "2000"}, "abc\n").exitCode, 0);
    const auto before = Db(dir / "db.db").Query("select * from info");
    std::string csv = "Name,Remark\n";
    for (int i = 0; i < 400000; ++i) csv += "customer" + std::to_string(i) + "," + std::string(40, 'r') + "\n";
    WriteFile(dir / "big.csv", csv);
    bool writing = false;
    const RunResult r = RunTool(dir, {"--import", "big.csv", "db.db"}, "", [&](pid_t pid) {
        // Killed once the transaction has begun writing (its journal is there).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(writing = fs::exists(dir / "db.db-journal") && fs::file_size(dir / "db.db-journal") > 0) &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(2'000);
        ::usleep(50'000);
        ::kill(pid, SIGKILL);
    });
    EXPECT_TRUE(writing);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    // Opened for writing, as the program opens it: the engine rolls the
    // interrupted transaction back from its journal.
    Db db(dir / "db.db", true);
    EXPECT_EQ(db.Value("pragma integrity_check"), "ok");
    EXPECT_EQ(db.Query("select * from info"), before);
}

// --- a shared database on a server -------------------------------------------

TEST(PrepareDbServerTest, PreparesAServerDatabaseWithTheTypedPassword) {
    const std::string host = testserver::Host();
    CR_REQUIRE_TEST_SERVER(host);
    testserver::ScratchDatabase scratch(host);
    TempDir dir;
    const RunResult r = RunTool(dir, {"--database", scratch.Uri()}, "abc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    db::Database server;
    server.SetFileName(scratch.Uri());
    db::Dataset pass(server, "Pass");
    pass.SetSQL("select passwords from passinfo where id = 0");
    pass.Open();
    ASSERT_EQ(pass.RecordCount(), 1);
    EXPECT_EQ(pass.RawAt(0, 0), "900150983cd24fb0d6963f7d28e17f72");
    // Nothing is made in the working directory.
    EXPECT_TRUE(dir.Entries().empty());
    // A second run finds the tables and changes nothing.
    const RunResult again = RunTool(dir, {"--database", scratch.Uri()}, "xyz\n");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already has a table"), std::string::npos) << again.err;
}

// A file with bytes no encoding carries: the tool lists every such value
// (record, column, bytes) and writes nothing.
TEST(PrepareDbServerTest, AMoveListsWhatCannotBeCarriedAndWritesNothing) {
    const std::string host = testserver::Host();
    CR_REQUIRE_TEST_SERVER(host);
    testserver::ScratchDatabase scratch(host);
    TempDir dir;
    tools::CreateDatabase((dir / "db.db").string(), "900150983cd24fb0d6963f7d28e17f72", 5, 7);
    {
        Db db(dir / "db.db", true);
        db.Query("update info set \"" + ExpectedInfoColumns()[1] + "\" = x'D5C580' where \"" + ExpectedInfoColumns()[0] +
                 "\" = 3");
    }
    const RunResult r = RunTool(dir, {"--from", "db.db", "--database", scratch.Uri()}, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("record 3, \u59d3\u540d: D5 C5 80"), std::string::npos) << r.err;  // 姓名
    db::Database server;
    server.SetFileName(scratch.Uri());
    std::vector<std::string> columns;
    server.GetFieldNames("info", columns);
    EXPECT_TRUE(columns.empty());

    // Corrected, the file moves.
    {
        Db db(dir / "db.db", true);
        db.Query("update info set \"" + ExpectedInfoColumns()[1] + "\" = x'D5C5' where \"" + ExpectedInfoColumns()[0] +
                 "\" = 3");
    }
    const RunResult fixed = RunTool(dir, {"--from", "db.db", "--database", scratch.Uri()}, "");
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
    EXPECT_NE(fixed.out.find("Moved 5 records"), std::string::npos) << fixed.out;
}

TEST(PrepareDbServerTest, RefusesAPasswordInTheUriAndWrongCombinations) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--database", "postgresql://clerk:secret@localhost/shop"}, "holds a password"},
        {{"--database", "postgresql://localhost/shop?password=secret"}, "holds a password"},
        {{"--from", "db.db"}, "--from needs --database"},
        {{"--database", "shop.db"}, "postgresql://"},
        {{"--database", "postgresql://localhost/shop", "--samples", "3"}, "no --samples"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunTool(dir, c.args, "abc\n");
        EXPECT_EQ(r.exitCode, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The secret is never repeated.
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tools_test
