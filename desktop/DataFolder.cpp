#include "desktop/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <QDateTime>

#include "db/InstanceLock.h"
#include "db/Schema.h"
#include "desktop/DesktopTexts.h"
#include "text/PasswordDigest.h"
#include "tools/SampleData.h"

namespace fs = std::filesystem;

namespace desktop {

namespace {

constexpr const char* kFolderName = "customer-records";

fs::path FromQString(const QString& s) { return fs::path(s.toLocal8Bit().toStdString()); }

QString ToQString(const fs::path& p) { return QString::fromLocal8Bit(p.string()); }

fs::path AccountHome() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

void Wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// A regular file of no bytes: no database, whatever made it (a failed copy,
// a full disk). The engine would take it for a new, empty database.
bool IsEmptyFile(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool MissingOrEmpty(const fs::path& file) {
    std::error_code error;  // a missing file is reported as one, not thrown
    return fs::symlink_status(file, error).type() == fs::file_type::not_found || IsEmptyFile(file);
}

// Renames the empty file aside under a name with today's date and time (and a
// number when that is taken); nothing when it cannot be renamed, `error`
// then says why.
std::optional<fs::path> KeepAside(const fs::path& file, int& error) {
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const std::string stem = file.filename().string() + ".empty-" + now.toStdString();
    for (int number = 1; number < 1000; ++number) {
        const fs::path kept = file.parent_path() / (number == 1 ? stem : stem + "-" + std::to_string(number));
        // A hard link never replaces what stands there; the empty file then
        // leaves its old name.
        if (::link(file.c_str(), kept.c_str()) == 0) {
            ::unlink(file.c_str());
            return kept;
        }
        error = errno;
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

fs::path DataFolder(const QString& xdgDataHome, const QString& home) {
    const fs::path xdg = FromQString(xdgDataHome);
    if (!xdgDataHome.isEmpty() && xdg.is_absolute()) return xdg / kFolderName;
    const fs::path base = home.isEmpty() ? AccountHome() : FromQString(home);
    return base / ".local" / "share" / kFolderName;
}

fs::path DataFolder() { return DataFolder(qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME")); }

void makeDataFolder(const fs::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    if (error) throw std::runtime_error(folder.parent_path().string() + ": " + error.message());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(folder.string() + ": " + std::strerror(errno));
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) throw std::runtime_error(folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error(folder.string() + ": " + std::strerror(ENOTDIR));
}

namespace {

// The first run once the folder's lock is held and db.db is missing or
// empty.
Prepared PrepareLocked(const fs::path& folder, const fs::path& file, FirstRunUi& ui) {
    if (IsEmptyFile(file)) {
        int error = 0;
        const std::optional<fs::path> kept = KeepAside(file, error);
        if (!kept) {
            ui.showError(texts::cannotKeepEmptyDatabase(ToQString(file), QString::fromLocal8Bit(std::strerror(error))));
            return Prepared::Failed;
        }
        ui.showMessage(texts::emptyDatabaseKept(ToQString(folder), ToQString(kept->filename())));
    }

    std::optional<std::string> password = ui.askNewPassword();
    if (!password) return Prepared::Cancelled;
    const std::string digest = text::passwordDigest(*password);
    Wipe(*password);
    try {
        tools::CreateDatabase(file.string(), digest);
    } catch (const tools::PathExists&) {
        // Another start made it meanwhile: that one is used.
        return Prepared::Ready;
    } catch (const std::exception& e) {
        ui.showError(cannotMakeDatabaseText(file, QString::fromLocal8Bit(e.what())));
        return Prepared::Failed;
    }
    return Prepared::Ready;
}

fs::path DatabaseFile(const fs::path& folder) { return folder / std::string(db::schema::kDatabaseFile); }

bool Remember(const fs::path& folder, const DatabaseChoice& choice, FirstRunUi& ui) {
    try {
        rememberChoice(folder, choice);
        return true;
    } catch (const std::exception& e) {
        ui.showError(texts::cannotRememberChoice(ToQString(settingsFile(folder)), QString::fromLocal8Bit(e.what())));
        return false;
    }
}

}  // namespace

Prepared prepareDatabase(const fs::path& folder, FirstRunUi& ui) {
    const fs::path file = DatabaseFile(folder);
    if (!MissingOrEmpty(file)) return Prepared::Ready;

    // One first run at a time in a folder: the second launcher would ask for
    // a password that is then silently dropped.
    db::InstanceLock lock;
    const auto locked = lock.acquire(db::InstanceLock::pathFor(file.string()));
    if (locked == db::InstanceLock::Result::HeldElsewhere) {
        ui.showMessage(texts::firstRunElsewhere(ToQString(folder)));
        return Prepared::Elsewhere;
    }
    // Looked at again under the lock: another start may just have finished.
    if (!MissingOrEmpty(file)) return Prepared::Ready;
    return PrepareLocked(folder, file, ui);
}

Start startInDataFolder(const fs::path& folder, FirstRunUi& ui) {
    const fs::path file = DatabaseFile(folder);
    auto followRemembered = [&](const DatabaseChoice& choice) -> Start {
        if (choice.shared) return {Prepared::Ready, choice.address};
        return {prepareDatabase(folder, ui), std::nullopt};
    };
    if (std::optional<DatabaseChoice> remembered = rememberedChoice(folder)) return followRemembered(*remembered);
    std::error_code error;
    auto hasFile = [&] { return fs::symlink_status(file, error).type() != fs::file_type::not_found; };
    auto keepFile = [&]() -> Start {
        // A folder in use before the question existed: it stays on its file.
        const Prepared prepared = prepareDatabase(folder, ui);
        if (prepared == Prepared::Ready && !Remember(folder, DatabaseChoice::local(), ui)) return {Prepared::Failed, {}};
        return {prepared, std::nullopt};
    };
    if (hasFile()) return keepFile();

    db::InstanceLock lock;
    const auto locked = lock.acquire(db::InstanceLock::pathFor(file.string()));
    if (locked == db::InstanceLock::Result::HeldElsewhere) {
        ui.showMessage(texts::firstRunElsewhere(ToQString(folder)));
        return {Prepared::Elsewhere, std::nullopt};
    }
    // Looked at again under the lock: another start may just have finished.
    if (std::optional<DatabaseChoice> remembered = rememberedChoice(folder)) {
        lock.release();
        return followRemembered(*remembered);
    }
    if (hasFile()) {
        lock.release();
        return keepFile();
    }
    const std::optional<DatabaseChoice> choice = ui.askDatabaseChoice(std::nullopt);
    if (!choice) return {Prepared::Cancelled, std::nullopt};
    if (choice->shared) {
        if (!Remember(folder, *choice, ui)) return {Prepared::Failed, std::nullopt};
        return {Prepared::Ready, choice->address};
    }
    const Prepared prepared = PrepareLocked(folder, file, ui);
    if (prepared == Prepared::Ready && !Remember(folder, *choice, ui)) return {Prepared::Failed, std::nullopt};
    return {prepared, std::nullopt};
}

Prepared changeDatabaseChoice(const fs::path& folder, FirstRunUi& ui) {
    const fs::path file = DatabaseFile(folder);
    std::optional<DatabaseChoice> current = rememberedChoice(folder);
    std::error_code error;
    if (!current && fs::symlink_status(file, error).type() != fs::file_type::not_found)
        current = DatabaseChoice::local();
    const std::optional<DatabaseChoice> choice = ui.askDatabaseChoice(current);
    if (!choice) return Prepared::Cancelled;
    if (!choice->shared) {
        // The file is remembered once it is there to work on.
        const Prepared prepared = prepareDatabase(folder, ui);
        if (prepared != Prepared::Ready) return prepared;
    }
    return Remember(folder, *choice, ui) ? Prepared::Ready : Prepared::Failed;
}

QString cannotMakeFolderText(const fs::path& folder, const QString& reason) {
    return QStringLiteral("无法建立数据文件夹 %1:%2").arg(ToQString(folder), reason);
}

QString cannotMakeDatabaseText(const fs::path& file, const QString& reason) {
    return QStringLiteral("无法建立数据库 %1:%2").arg(ToQString(file), reason);
}

}  // namespace desktop
