#include "desktop/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "db/Schema.h"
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

Prepared prepareDatabase(const fs::path& folder, FirstRunUi& ui) {
    const fs::path file = folder / std::string(db::schema::kDatabaseFile);
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::not_found && !error) return Prepared::Ready;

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

QString cannotMakeFolderText(const fs::path& folder, const QString& reason) {
    return QStringLiteral("无法建立数据文件夹 %1:%2").arg(ToQString(folder), reason);
}

QString cannotMakeDatabaseText(const fs::path& file, const QString& reason) {
    return QStringLiteral("无法建立数据库 %1:%2").arg(ToQString(file), reason);
}

}  // namespace desktop
