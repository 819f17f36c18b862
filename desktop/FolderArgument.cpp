/*
 * Resolves a folder argument to an absolute, normalised path and keeps a short list of such paths
 * in the user's settings. enterDatabaseFolder resolves through databaseFolderOf, then changes the
 * working folder of the whole process. rememberRecentFolder reads the old list through
 * recentFolders, reorders it and writes it back.
 */
#include "desktop/FolderArgument.h"

#include <unistd.h>

#include <QSettings>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace desktop {

namespace fs = std::filesystem;

namespace {

const QString kRecentKey = QStringLiteral("recent/folders");

QSettings LauncherSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("customer-records"),
                     QStringLiteral("customer-records-launcher"));
}

}  // namespace

std::optional<fs::path> databaseFolderOf(const QString& argument, QString* error) {
    const fs::path given(argument.toStdString());
    std::error_code failed;
    if (fs::is_directory(given, failed)) return fs::absolute(given, failed).lexically_normal();
    // Only the name and the folder are checked, so a db.db that does not exist yet is accepted. A
    // bare "db.db" has no parent path and stands for the working folder.
    if (given.filename() == "db.db") {
        const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
        if (fs::is_directory(folder, failed)) return fs::absolute(folder, failed).lexically_normal();
    }
    if (error) {
        *error = fs::exists(given, failed)
                     ? QStringLiteral("%1: 不是文件夹也不是 db.db / neither a folder nor a db.db file").arg(argument)
                     : QStringLiteral("%1: 没有这个文件夹 / no such folder").arg(argument);
    }
    return std::nullopt;
}

std::optional<int> enterDatabaseFolder(const QString& program, const QString& argument) {
    QString error;
    const auto folder = databaseFolderOf(argument, &error);
    // The error text doubles as the failure flag: a folder with an empty error means success.
    if (folder && ::chdir(folder->c_str()) != 0) error = argument + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (folder && error.isEmpty()) return std::nullopt;
    const QByteArray line = (program + QStringLiteral(": ") + error + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    return 2;
}

QStringList recentFolders() {
    QSettings settings = LauncherSettings();
    if (settings.status() != QSettings::NoError) return {};
    const QVariant value = settings.value(kRecentKey);
    // QSettings can give a one-entry list back as a plain string, so both types are accepted.
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QString) return {};
    return value.toStringList().mid(0, kRecentFolders);
}

QStringList rememberRecentFolder(const fs::path& folder) {
    const QString entry = QString::fromStdString(fs::absolute(folder).lexically_normal().string());
    QStringList folders = recentFolders();
    // Removing before prepending moves a known folder to the front instead of listing it twice; a
    // ninth folder pushes the oldest out.
    folders.removeAll(entry);
    folders.prepend(entry);
    folders = folders.mid(0, kRecentFolders);
    QSettings settings = LauncherSettings();
    if (settings.status() != QSettings::NoError) settings.clear();
    settings.setValue(kRecentKey, folders);
    return folders;
}

}  // namespace desktop
