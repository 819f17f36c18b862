// cr-prepare-db: makes a new db.db with the two tables the program reads, the
// management password's digest and, on request, generated sample customers.
//
//   cr-prepare-db [--samples N] [--seed S] [--odd] [--allow-empty-password] [PATH]
//   cr-prepare-db --import FILE [--charset NAME] [--sheet N] [--add-duplicates]
//                 [--stop-on-refused] [PATH]
//   cr-prepare-db [--allow-empty-password] --database URI
//   cr-prepare-db --from PATH --database URI
//   cr-prepare-db --help | --version
//
// With --database the two tables go onto an empty PostgreSQL database
// instead, with the new password; with --from as well, the records and the
// password of an existing file move there, in one transaction.
//
// The password is asked twice on the terminal without echo, or read as one line
// of standard input when that is not a terminal. It is never shown, logged or
// stored: only its digest goes into the file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/SharedDatabase.h"
#include "text/Gbk.h"
#include "text/PasswordDigest.h"
#include "tools/ImportCommand.h"
#include "tools/SampleData.h"
#include "tools/ServerTables.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr int kTries = 3;
constexpr std::size_t kMaxPasswordBytes = 4096;

std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Written to by the signal handler, so that a wait for input also ends on a
// signal that came just before the wait began.
int gWake[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    gStop.store(true);
    const int saved = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(gWake[1], "", 1);
    errno = saved;
}

void Say(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
}

const char* const kDescription =
    "Creates the customer database PATH (default db.db); an existing file is never\n"
    "overwritten. The management password is asked twice on the terminal, or read\n"
    "as one line of standard input when that is not a terminal.\n"
    "With --import, the customers of a CSV/TSV, xlsx or vCard file are added to PATH\n"
    "(made first when it does not exist), all or nothing, and a report is printed.\n"
    "\n"
    "--database URI prepares an empty PostgreSQL database (a libpq connection URI,\n"
    "postgresql://host/dbname) instead; --from PATH with it moves the records and\n"
    "the password of an existing database file there. The server's password comes\n"
    "from ~/.pgpass or PGPASSWORD, or is asked on the terminal; never put it into\n"
    "the URI.";

// Overwrites a buffer that held a password before it is released.
void Wipe(std::string& s) {
    if (!s.empty()) {
        volatile char* p = s.data();
        for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    }
    s.clear();
}

void Wipe(QString& s) {
    s.fill(QChar(u'\0'));
    s.clear();
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

struct Options {
    std::string path = "db.db";
    int samples = 0;
    unsigned seed = tools::kDefaultSeed;
    bool allowEmptyPassword = false;
    bool odd = false;
    std::optional<tools::ImportRequest> import;
    std::string database;  // a server's URI
    std::string from;      // the file moved to the server
};

// What the command line asks for: go on with `options`, or end with `exitCode`
// after help, the version or a wrong argument has been said.
struct CommandLine {
    std::optional<Options> options;
    int exitCode = kExitOk;
};

CommandLine ParseArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption samples(QStringLiteral("samples"),
                                     QStringLiteral("add N generated sample customers (default 0)"),
                                     QStringLiteral("N"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("seed of the generated customers"),
                                  QStringLiteral("S"));
    const QCommandLineOption allowEmpty(QStringLiteral("allow-empty-password"),
                                        QStringLiteral("accept an empty password (anyone can then log in)"));
    const QCommandLineOption odd(QStringLiteral("odd"),
                                 QStringLiteral("add a fixed set of customers with awkward values"));
    const QCommandLineOption import(QStringLiteral("import"),
                                    QStringLiteral("add the customers of a CSV/TSV, xlsx or vCard file"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption charset(QStringLiteral("charset"),
                                     QStringLiteral("character set of the imported text file (UTF-8, GB18030, ...)"),
                                     QStringLiteral("NAME"));
    const QCommandLineOption sheet(QStringLiteral("sheet"),
                                   QStringLiteral("sheet of the imported workbook, 1 the first (default 1)"),
                                   QStringLiteral("N"));
    const QCommandLineOption addDuplicates(QStringLiteral("add-duplicates"),
                                           QStringLiteral("import rows that repeat a customer too (default: skip)"));
    const QCommandLineOption stopOnRefused(
        QStringLiteral("stop-on-refused"),
        QStringLiteral("import nothing when a row breaks a rule (default: skip the row)"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("prepare this PostgreSQL database (a connection URI) instead of a file"),
                                      QStringLiteral("URI"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("with --database: move the records and password of this file there"),
                                  QStringLiteral("PATH"));
    parser.addOptions({samples, seed, odd, allowEmpty, import, charset, sheet, addDuplicates, stopOnRefused, database,
                       from});
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("the new database file (default db.db)"),
                                 QStringLiteral("[PATH]"));

    const auto refuse = [&](const std::string& message) {
        Say("cr-prepare-db: " + message + "\n");
        Say(parser.helpText().toStdString());
        return CommandLine{std::nullopt, kExitUsage};
    };
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.front();
            return refuse("unknown option " + std::string(name.size() == 1 ? "-" : "--") + name.toStdString());
        }
        return refuse(parser.errorText().toStdString());
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return {std::nullopt, kExitOk};
    }
    if (parser.isSet(version)) {
        std::printf("cr-prepare-db %s\n", CR_VERSION);
        std::fflush(stdout);
        return {std::nullopt, kExitOk};
    }

    Options options;
    if (parser.isSet(samples)) {
        const std::string value = parser.values(samples).back().toStdString();
        if (!ParseNumber(value, options.samples) || options.samples < 0)
            return refuse("--samples needs a whole number from 0 to 2147483647");
    }
    if (parser.isSet(seed)) {
        const std::string value = parser.values(seed).back().toStdString();
        if (!ParseNumber(value, options.seed)) return refuse("--seed needs a whole number from 0 to 4294967295");
    }
    options.allowEmptyPassword = parser.isSet(allowEmpty);
    options.odd = parser.isSet(odd);
    if (parser.isSet(import)) {
        tools::ImportRequest request;
        request.file = parser.values(import).back().toLocal8Bit().toStdString();
        if (parser.isSet(charset)) request.charset = parser.values(charset).back().toStdString();
        if (parser.isSet(sheet)) {
            const std::string value = parser.values(sheet).back().toStdString();
            if (!ParseNumber(value, request.sheet) || request.sheet < 1) return refuse("--sheet needs a number from 1");
            --request.sheet;
        }
        request.addDuplicates = parser.isSet(addDuplicates);
        request.stopOnRefused = parser.isSet(stopOnRefused);
        options.import = request;
    }
    if (options.import && parser.isSet(database))
        return refuse("--import adds to a database file; it takes no --database");
    if (parser.isSet(database)) options.database = parser.values(database).back().toStdString();
    if (parser.isSet(from)) options.from = parser.values(from).back().toLocal8Bit().toStdString();
    if (!options.from.empty() && options.database.empty()) return refuse("--from needs --database URI");
    if (!options.database.empty()) {
        if (!db::IsSharedDatabaseName(options.database))
            return refuse("--database needs a connection URI beginning with postgresql://");
        // A password in the URI would stand in the list of processes and in
        // the shell's history.
        if (db::AddressHoldsPassword(options.database))
            return refuse("the URI holds a password; give it through ~/.pgpass or PGPASSWORD, or when asked");
        if (parser.isSet(samples) || !parser.positionalArguments().isEmpty())
            return refuse("--database prepares a server database; it takes no PATH and no --samples");
    }
    const QStringList paths = parser.positionalArguments();
    if (paths.size() > 1) return refuse("only one database file can be made at a time");
    if (!paths.isEmpty()) {
        if (paths.front().isEmpty()) return refuse("the database file name is empty");
        // The file name's own bytes, even those that are no text of the locale.
        options.path = paths.front().toLocal8Bit().toStdString();
        for (int i = argc - 1; i > 0; --i) {
            if (QString::fromLocal8Bit(argv[i]) == paths.front()) {
                options.path = argv[i];
                break;
            }
        }
    }
    return {options, kExitOk};
}

enum class LineResult { Line, End, Interrupted, TooLong, Error };

LineResult ReadError() {
    Say("cr-prepare-db: cannot read the password: " + std::string(std::strerror(errno)) + "\n");
    return LineResult::Error;
}

// Reads one line from standard input byte by byte (nothing is read ahead of
// it), without the line feed and a carriage return right before it. End of
// input after some bytes ends the line too.
LineResult ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return ReadError();
        if (gStop.load()) return LineResult::Interrupted;
        if (waits[0].revents == 0) continue;
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ReadError();
        }
        if (n == 0) return any ? LineResult::Line : LineResult::End;
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return LineResult::Line;
        }
        if (line.size() >= kMaxPasswordBytes) {
            // Keep nothing of it, but go on to the end of the line.
            Wipe(line);
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
            }
            return LineResult::TooLong;
        }
        line += c;
    }
}

// Echo off on the terminal for as long as it lives.
class NoEcho {
public:
    NoEcho() {
        if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK));
            quiet.c_lflag |= ECHONL;  // the Enter key still moves to the next line
            // Drop whatever was typed ahead, before the prompt could be seen.
            active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;
    bool Active() const { return active_; }

private:
    termios saved_{};
    bool active_ = false;
};

LineResult AskHidden(std::string_view prompt, std::string& answer) {
    NoEcho noEcho;
    if (!noEcho.Active()) {
        Say("cr-prepare-db: cannot turn off the terminal's echo; the password is not asked\n");
        return LineResult::Error;
    }
    Say(prompt);
    const LineResult result = ReadLine(answer);
    if (result != LineResult::Line) Say("\n");
    return result;
}

enum class Check { Ok, Empty, BadUtf8, NotGbk, TooLong };

// The password as typed (UTF-8) to the code page 936 bytes the program's
// digest is made of.
Check ToPasswordBytes(const std::string& typed, bool allowEmpty, std::string& gbk) {
    Wipe(gbk);
    if (typed.empty()) {
        if (!allowEmpty) return Check::Empty;
        return Check::Ok;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString unicode = utf8.decode(QByteArrayView(typed.data(), static_cast<qsizetype>(typed.size())));
    if (utf8.hasError()) {
        Wipe(unicode);
        return Check::BadUtf8;
    }
    std::optional<std::string> bytes = text::toGbk(unicode);
    Wipe(unicode);
    if (!bytes) return Check::NotGbk;
    // The program's password prompt takes no more than this; a longer
    // password could be stored but never typed again.
    const bool tooLong = bytes->size() > static_cast<std::size_t>(text::kPasswordMaxBytes);
    gbk = std::move(*bytes);
    Wipe(*bytes);
    if (tooLong) {
        Wipe(gbk);
        return Check::TooLong;
    }
    return Check::Ok;
}

void Explain(Check check) {
    switch (check) {
    case Check::Ok:
        break;
    case Check::Empty:
        Say("密码不能为空 / The password must not be empty (see --allow-empty-password).\n");
        break;
    case Check::BadUtf8:
        Say("密码不是有效的 UTF-8 文本 / The password is not valid UTF-8 text.\n");
        break;
    case Check::NotGbk:
        Say("密码含有 GBK 编码无法表示的字符 / The password holds a character that code page 936 "
            "(GBK) cannot represent; the program could never accept it.\n");
        break;
    case Check::TooLong:
        Say("密码太长 / The password is too long: the program takes at most " +
            std::to_string(text::kPasswordMaxBytes) +
            " bytes of code page 936 (GBK; a Chinese character takes two).\n");
        break;
    }
}

// The digest of the new password, or the exit code when there is none.
struct Password {
    std::string digest;
    int exitCode = kExitOk;
    bool empty = false;
};

Password DigestOf(std::string& gbk) {
    Password p;
    p.empty = gbk.empty();
    p.digest = text::passwordDigest(gbk);
    Wipe(gbk);
    return p;
}

// Wipes the buffers it watches whichever way the function leaves.
class WipeOnExit {
public:
    WipeOnExit(std::initializer_list<std::string*> buffers) : buffers_(buffers) {}
    ~WipeOnExit() {
        for (std::string* b : buffers_) Wipe(*b);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::vector<std::string*> buffers_;
};

Password FromTerminal(bool allowEmpty) {
    std::string first, second, gbk;
    const WipeOnExit wipe{&first, &second, &gbk};
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        LineResult r = AskHidden("新管理密码 / New management password: ", first);
        if (r == LineResult::Line) {
            const Check check = ToPasswordBytes(first, allowEmpty, gbk);
            if (check != Check::Ok) {
                Wipe(first);
                Explain(check);
                continue;
            }
            r = AskHidden("再输入一次 / Repeat the password: ", second);
        }
        if (r == LineResult::Interrupted) return {{}, kExitInterrupted};
        if (r == LineResult::End) {
            Say("cr-prepare-db: no password given; nothing was created\n");
            return {{}, kExitFailure};
        }
        if (r == LineResult::Error) return {{}, kExitFailure};
        if (r == LineResult::TooLong) {
            Wipe(first);
            Wipe(gbk);
            Say("密码太长 / The password is too long.\n");
            continue;
        }
        const bool same = first == second;
        Wipe(first);
        Wipe(second);
        if (same) return DigestOf(gbk);
        Wipe(gbk);
        Say("两次输入的密码不一致 / The two passwords differ.\n");
    }
    Say("cr-prepare-db: no password after 3 tries; nothing was created\n");
    return {{}, kExitFailure};
}

Password FromStandardInput(bool allowEmpty) {
    std::string line, gbk;
    const WipeOnExit wipe{&line, &gbk};
    switch (ReadLine(line)) {
    case LineResult::Line:
        break;
    case LineResult::End:
        Say("cr-prepare-db: standard input holds no password line; nothing was created\n");
        return {{}, kExitFailure};
    case LineResult::Interrupted:
        return {{}, kExitInterrupted};
    case LineResult::TooLong:
        Say("cr-prepare-db: the password is too long; nothing was created\n");
        return {{}, kExitFailure};
    case LineResult::Error:
        return {{}, kExitFailure};
    }
    const Check check = ToPasswordBytes(line, allowEmpty, gbk);
    Wipe(line);
    if (check != Check::Ok) {
        Explain(check);
        Say("cr-prepare-db: nothing was created\n");
        return {{}, kExitFailure};
    }
    return DigestOf(gbk);
}

// The server's password, asked on the terminal without echo when the server
// wants one that ~/.pgpass and PGPASSWORD did not give.
std::optional<std::string> AskServerPassword() {
    if (!::isatty(STDIN_FILENO)) return std::nullopt;
    std::string typed;
    if (AskHidden("数据库服务器密码 / Server password: ", typed) != LineResult::Line) {
        Wipe(typed);
        return std::nullopt;
    }
    return typed;
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The report of values that cannot go to the server, one line each.
void ListUnmovable(const std::vector<tools::UnmovableCell>& cells) {
    Say("cr-prepare-db: " + std::to_string(cells.size()) +
        " value(s) cannot be carried to the server unchanged (bytes that name no character, a zero byte, a "
        "balance that is no whole number); nothing was written. Correct them in the program first:\n");
    for (const tools::UnmovableCell& cell : cells) {
        const std::string column = text::fromGbk(cell.column).toStdString();
        const std::string where = cell.number < 0 ? std::string("password row") : "record " + std::to_string(cell.number);
        Say("  " + where + ", " + column + ": " + Hex(cell.bytes) + "\n");
    }
}

int OnServer(const Options& options) {
    db::Database server;
    server.SetFileName(options.database);
    server.SetPasswordSource(&AskServerPassword);
    try {
        server.Open();
        if (!options.from.empty()) {
            const tools::MoveResult moved = tools::MoveToServer(options.from, server, &gStop);
            if (!moved.unmovable.empty()) {
                ListUnmovable(moved.unmovable);
                return kExitFailure;
            }
            std::printf("Moved %lld record%s and the password of %s to the server database.\n", moved.records,
                        moved.records == 1 ? "" : "s", options.from.c_str());
            return kExitOk;
        }
        Password password = ::isatty(STDIN_FILENO) ? FromTerminal(options.allowEmptyPassword)
                                                   : FromStandardInput(options.allowEmptyPassword);
        if (password.exitCode != kExitOk) return password.exitCode;
        tools::PrepareServer(server, password.digest);
    } catch (const tools::ServerRefused& e) {
        Say("cr-prepare-db: " + std::string(e.what()) + "\n");
        return kExitFailure;
    } catch (const db::DatabaseError& e) {
        Say("cr-prepare-db: " + e.Message() + "; nothing was written\n");
        return kExitFailure;
    }
    std::printf("Prepared the server database.\n");
    return kExitOk;
}

void CatchStopSignals() {
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        Say("cr-prepare-db: " + std::string(std::strerror(errno)) + "\n");
        std::exit(kExitFailure);
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a pending read returns so the terminal is restored
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Started with standard input, output or error closed: the next file we
    // open would take its place, so give it the null device.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd) return kExitFailure;

    // For the command line's texts: the program's name and version.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cr-prepare-db"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CR_VERSION));
    const CommandLine commandLine = ParseArguments(argc, argv);
    if (!commandLine.options) return commandLine.exitCode;
    const Options* options = &*commandLine.options;
    const std::string& path = options->path;
    if (!options->database.empty()) {
        CatchStopSignals();
        return OnServer(*options);
    }

    // Refuse before the password is asked; the final move refuses again if a
    // file appears meanwhile.
    struct stat st;
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && options->import) {
        CatchStopSignals();
        return tools::ImportIntoDatabase(*options->import, path, &gStop);
    }
    if (exists) {
        Say("cr-prepare-db: " + path +
            " already exists and is never overwritten; nothing was changed. Move it away or "
            "name another file.\n");
        return kExitFailure;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string dir = parent.empty() ? "." : parent.string();
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        Say("cr-prepare-db: cannot create a file in " + dir + ": " + std::strerror(errno) + "\n");
        return kExitFailure;
    }

    CatchStopSignals();

    Password password = ::isatty(STDIN_FILENO) ? FromTerminal(options->allowEmptyPassword)
                                               : FromStandardInput(options->allowEmptyPassword);
    if (password.exitCode != kExitOk) return password.exitCode;
    if (password.empty) {
        Say("警告: 管理密码为空 / Warning: the management password is empty; anyone who starts "
            "the program can open the records.\n");
    }

    try {
        tools::CreateDatabase(path, password.digest, options->samples, options->seed, &gStop, options->odd);
    } catch (const tools::Interrupted&) {
        Say("cr-prepare-db: stopped; nothing was created\n");
        return kExitInterrupted;
    } catch (const tools::PathExists&) {
        Say("cr-prepare-db: " + path +
            " appeared while the database was being made; it was left as it is and nothing "
            "was created\n");
        return kExitFailure;
    } catch (const std::exception& e) {
        Say("cr-prepare-db: " + std::string(e.what()) + "; nothing was created\n");
        return kExitFailure;
    }

    std::printf("Created %s with %d sample customer%s.\n", path.c_str(), options->samples,
                options->samples == 1 ? "" : "s");
    std::fflush(stdout);
    if (options->import) return tools::ImportIntoDatabase(*options->import, path, &gStop);
    return kExitOk;
}
