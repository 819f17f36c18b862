#pragma once
// The command line of the programs with a window, read before any window
// exists: --help and --version answer on standard output and end the program
// with 0 even where there is no display; a wrong argument, or no display to
// open a window on, is said in one line on standard error.
#include <QString>
#include <optional>

namespace desktop {

// Returns the exit code when the program must end now, nothing when it goes
// on. `name` is the program's name, `description` the first line of --help. Qt's own window options
// (-platform, -display, -style, -session, ...) are accepted and left to Qt.
// With `database`, the option --database URI (a shared database's connection
// URI) is offered and its value stored there; a URI that holds a password
// itself is refused. With `databaseArgument`, one argument naming the
// database's folder (or the db.db in it) is taken and handed back there;
// without, none is. With `chooseDatabase`, the launcher's option
// --choose-database is offered and whether it was given stored there; it
// does not go with a folder argument.
std::optional<int> readCommandLine(int argc, char** argv, const QString& name, const QString& description,
                                   QString* database = nullptr, QString* databaseArgument = nullptr,
                                   bool* chooseDatabase = nullptr);

// The launcher's option that asks again where the records are kept.
inline constexpr const char* kChooseDatabaseOption = "choose-database";

// Whether Qt can open a window. `platforms` is the -platform argument or
// QT_QPA_PLATFORM (a ';'-separated list, each name possibly followed by
// ':options'); empty means the desktop default. The desktop platforms (xcb,
// wayland) need DISPLAY or WAYLAND_DISPLAY; any other platform (offscreen,
// minimal, vnc, a frame buffer) draws without them.
bool displayAvailable(const QString& platforms, const QString& display, const QString& waylandDisplay);

// The one line said when there is no display.
QString noDisplayText(const QString& program);

}  // namespace desktop
