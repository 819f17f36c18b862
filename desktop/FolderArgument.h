#pragma once
// The database a program is given on its command line: a folder, or the
// db.db file in it. The program then works in that folder exactly as in its
// working folder. The launcher keeps the folders it was given last.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

namespace desktop {

// The folder an argument names: the folder itself, or the folder of a file
// named db.db in it. Nothing, with the reason in `error`, for anything else
// (a missing folder, another file).
std::optional<std::filesystem::path> databaseFolderOf(const QString& argument, QString* error);

// Makes `argument`'s folder the working folder. Returns the exit code (2)
// after one line on standard error when it cannot; nothing when it did.
std::optional<int> enterDatabaseFolder(const QString& program, const QString& argument);

// The launcher's recent folders, the last one first; at most kRecentFolders.
inline constexpr int kRecentFolders = 8;
QStringList recentFolders();
// Puts `folder` at the head of the list (once) and returns the new list.
QStringList rememberRecentFolder(const std::filesystem::path& folder);

}  // namespace desktop
