/*
 * Keeps the launcher's choice of database in an INI file inside the data folder, through
 * QSettings. One key holds the kind, the other the address, which is there only for a shared
 * choice. Reading gives nothing for content it cannot accept, so a caller goes on as if no choice
 * had been made, while writing reports failure by throwing.
 */
#include "desktop/DatabaseChoice.h"

#include <QSettings>
#include <stdexcept>

#include "db/SharedDatabase.h"

namespace desktop {

namespace fs = std::filesystem;

namespace {

const QString kKindKey = QStringLiteral("database/kind");
const QString kAddressKey = QStringLiteral("database/address");
const QString kLocal = QStringLiteral("local");
const QString kShared = QStringLiteral("shared");

QSettings SettingsOf(const fs::path& folder) {
    return QSettings(QString::fromLocal8Bit(settingsFile(folder).string()), QSettings::IniFormat);
}

}  // namespace

fs::path settingsFile(const fs::path& folder) { return folder / "customer-records-launcher.conf"; }

std::optional<DatabaseChoice> rememberedChoice(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(settingsFile(folder), error)) return std::nullopt;
    QSettings settings = SettingsOf(folder);
    if (settings.status() != QSettings::NoError) return std::nullopt;
    const QString kind = settings.value(kKindKey).toString();
    if (kind == kLocal) return DatabaseChoice::local();
    if (kind != kShared) return std::nullopt;
    const std::string address = settings.value(kAddressKey).toString().toStdString();
    // The same two tests the choice window makes, repeated here because the file can be edited by
    // hand between starts.
    if (!db::IsSharedDatabaseName(address) || db::AddressHoldsPassword(address)) return std::nullopt;
    return DatabaseChoice::server(address);
}

void rememberChoice(const fs::path& folder, const DatabaseChoice& choice) {
    // Never a password in the file, whoever calls.
    if (choice.shared && db::AddressHoldsPassword(choice.address))
        throw std::runtime_error("the address holds a password");
    QSettings settings = SettingsOf(folder);
    settings.setValue(kKindKey, choice.shared ? kShared : kLocal);
    if (choice.shared)
        settings.setValue(kAddressKey, QString::fromStdString(choice.address));
    else
        settings.remove(kAddressKey);
    // QSettings may hold new values in memory for a while; sync writes them now, so that status()
    // can report a failed write before the caller goes on.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(settingsFile(folder).string() + ": cannot be written");
}

}  // namespace desktop
