/*
 * Reads the arguments of a windowed program and decides whether it may go on. A short-lived core
 * application feeds a parser, and the result passes through a chain of checks in which the first
 * that applies ends the run: unreadable arguments, help, version, surplus arguments, options that
 * clash, a refused URI, and last a missing display. Exit code 0 stands for an answered question, 2
 * for a wrong argument and 1 for no display, while an empty optional lets the program start.
 * Results go out through pointers, and a null pointer also switches the matching option or
 * argument off.
 */
#include "desktop/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "db/SharedDatabase.h"
#include "desktop/Application.h"

namespace desktop {

namespace {

// Converts to the locale's encoding for the terminal and writes by length, so a percent sign in
// the text is never read as a format. The flush puts the text out before the program goes on to
// end.
void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Options QGuiApplication reads itself; the ones with a value take it.
struct QtOption {
    const char* name;
    bool takesValue;
};
// Names stand without their dash. A wrong takesValue would shift the parse: were "platform" false,
// "-platform offscreen" would leave "offscreen" behind as a positional argument.
constexpr QtOption kQtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"display", true},  {"geometry", true},           {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true}, {"session", true},        {"style", true},          {"stylesheet", true},
    {"reverse", false}, {"widgetcount", false},       {"nograb", false},        {"dograb", false},
    {"sync", false},
};

// The command line wins over the environment; with neither given the result is empty.
QString Platforms(const QCommandLineParser& parser) {
    if (parser.isSet(QStringLiteral("platform"))) return parser.value(QStringLiteral("platform"));
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

}  // namespace

// One usable entry is enough: with both display variables empty, "xcb:a;offscreen" skips "xcb" and
// returns true at "offscreen", while "xcb;wayland-egl" or an empty list ends in false.
bool displayAvailable(const QString& platforms, const QString& display, const QString& waylandDisplay) {
    if (!display.isEmpty() || !waylandDisplay.isEmpty()) return true;
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name.isEmpty()) continue;
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland"))) return true;
    }
    return false;
}

QString noDisplayText(const QString& program) {
    return program + QStringLiteral(": 没有可用的图形显示 / no graphical display: neither DISPLAY nor "
                                    "WAYLAND_DISPLAY is set; start it in a desktop session or under "
                                    "xvfb-run.\n");
}

std::optional<int> readCommandLine(int argc, char** argv, const QString& name, const QString& description,
                                   QString* database, QString* databaseArgument, bool* chooseDatabase) {
    // A window-less application object for the parser and its translated
    // texts; the program makes its QApplication once this one is gone.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version());
    installQtTranslations(core);

    QCommandLineParser parser;
    // Qt's own options come with one dash ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    if (databaseArgument) {
        parser.addPositionalArgument(QStringLiteral("folder"),
                                     QStringLiteral("数据库所在的文件夹, 或其中的 db.db。\n"
                                                    "The folder of the database, or the db.db in it."),
                                     QStringLiteral("[folder | folder/db.db]"));
    }
    // Declared only so that the parser does not refuse them as unknown; apart from "platform",
    // their values are not looked at here. Setting a value name is what makes an option take a
    // value.
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("使用共享的 PostgreSQL 数据库 / use a shared PostgreSQL database: a connection URI, "
                       "postgresql://host/dbname (the server's password from ~/.pgpass or PGPASSWORD, or asked)"),
        QStringLiteral("URI"));
    // Left undeclared when the caller passes null, so giving the option then fails the parse with
    // 2.
    if (database) parser.addOption(databaseOption);
    const QCommandLineOption chooseOption(
        QString::fromLatin1(kChooseDatabaseOption),
        QStringLiteral("重新选择客户资料保存在哪里 (只在本机使用, 或连接共享数据库), 然后启动程序 / choose again "
                       "where the records are kept (this computer or a shared database), then start the program"));
    if (chooseDatabase) parser.addOption(chooseOption);

    const QString program = QCoreApplication::applicationName();
    // parse() hands errors back, where process() would end the program itself. Errors come before
    // help: an unknown option beside --help still gives 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        Print(stderr, program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n'));
        Print(stderr, parser.helpText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        Print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, program + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    // Doubles as the index of the first surplus argument: with one allowed, two folders report the
    // one at index 1.
    const qsizetype allowed = databaseArgument ? 1 : 0;
    if (parser.positionalArguments().size() > allowed) {
        Print(stderr, program + QStringLiteral(": unexpected argument ") + parser.positionalArguments().at(allowed) +
                          QLatin1Char('\n'));
        Print(stderr, parser.helpText());
        return 2;
    }
    // Written before the later checks, so the caller may rely on it only when no exit code is
    // returned.
    if (chooseDatabase) {
        *chooseDatabase = parser.isSet(chooseOption);
        if (*chooseDatabase && !parser.positionalArguments().isEmpty()) {
            Print(stderr, program + QStringLiteral(": --choose-database is for the data folder and takes no folder\n"));
            return 2;
        }
    }
    if (database && parser.isSet(databaseOption)) {
        const QString uri = parser.value(databaseOption);
        const std::string bytes = uri.toStdString();
        if (!db::IsSharedDatabaseName(bytes)) {
            Print(stderr, program + QStringLiteral(": --database needs a connection URI beginning with postgresql://\n"));
            return 2;
        }
        // A password written into the URI would stand in the list of
        // processes and the shell's history.
        if (db::AddressHoldsPassword(bytes)) {
            // The message leaves the URI out, so the password is not printed again.
            Print(stderr, program + QStringLiteral(": the URI holds a password; give it through ~/.pgpass or "
                                                   "PGPASSWORD, or when the program asks\n"));
            return 2;
        }
        *database = uri;
    }
    // Comes last so that help, version and argument errors are answered without a display too.
    if (!displayAvailable(Platforms(parser), qEnvironmentVariable("DISPLAY"),
                          qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        Print(stderr, noDisplayText(program));
        return 1;
    }
    // Set only once every check has passed; without a folder the caller's string keeps its value.
    if (databaseArgument && !parser.positionalArguments().isEmpty()) *databaseArgument = parser.positionalArguments().front();
    return std::nullopt;
}

}  // namespace desktop
