#include "maintenance/BackupCommands.h"

#include <QFile>
#include <cstdint>
#include <exception>
#include <unistd.h>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "db/Transaction.h"
#include "maintenance/MaintenanceTexts.h"
#include "ui/Clock.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/RecordsView.h"
#include "ui/Platform.h"
#include "ui/StatusPanels.h"

namespace maintenance {

namespace {

// The copy taken of the open database through the engine's online backup: a
// consistent snapshot even while another connection is writing. False when
// no complete copy stands under `target`.
bool Snapshot(db::Database& database, const std::string& target,
              db::Database::BackupMode mode = db::Database::BackupMode::NewOnly) {
    try {
        database.BackupTo(target, mode);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

BackupCommands::BackupCommands(db::Database& database, db::Dataset& query, ui::RecordsView& view,
                               ui::StatusPanels& status, const ui::Clock& clock, QObject* parent)
    : QObject(parent), database_(database), query_(query), view_(view), status_(status), clock_(clock) {}

std::string BackupCommands::copyPath(const QString& suffix, int number) const {
    // A short date format such as yyyy/M/d would lead the name into folders
    // that do not exist: the date keeps its digits, the separator becomes "-".
    QString ending = suffix;
    if (number > 1) {
        const qsizetype dot = ending.lastIndexOf(QLatin1Char('.'));
        ending.insert(dot < 0 ? ending.size() : dot, QLatin1Char('-') + QString::number(number));
    }
    QString name = clock_.backupStem() + ending;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // A shared database's copies go into the working folder, the data folder.
    const std::string database = database_.IsShared() ? std::string() : database_.ResolvedPath();
    const auto slash = database.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : database.substr(0, slash + 1);
    return folder + QFile::encodeName(name).toStdString();
}

std::string BackupCommands::keepNewCopy(const QString& suffix) {
    // A name taken meanwhile by someone else moves the copy on to the next one.
    constexpr int kMostCopiesADay = 10000;
    for (int number = 1; number <= kMostCopiesADay; ++number) {
        const std::string target = copyPath(suffix, number);
        if (::access(target.c_str(), F_OK) == 0) continue;
        try {
            database_.BackupTo(target, db::Database::BackupMode::NewOnly);
            return target;
        } catch (const db::DatabaseError&) {
            if (::access(target.c_str(), F_OK) != 0) throw;
        }
    }
    throw db::DatabaseError("Too many copies today: " + copyPath(suffix, kMostCopiesADay));
}

void BackupCommands::backUp() {
    // Today's earlier backup is replaced only by a complete new one.
    bool done = Snapshot(database_, copyPath(texts::kBackupSuffix), db::Database::BackupMode::Replace);
    ui::showMessage(done ? texts::kBackupDone : texts::kBackupFailed);
}

void BackupCommands::clearAll() {
    const std::uint32_t start = ui::currentPlatform().tickCount();
    // Every clear-all first keeps a complete copy of what it is about to
    // delete; a second one on the same day gets a name of its own beside the
    // first. Without a copy nothing is deleted.
    std::string copy;
    try {
        copy = keepNewCopy(texts::kClearAllSuffix);
    } catch (const std::exception& error) {
        ui::showMessage(texts::ClearAllCopyFailed(ui::errorText(error)));
        throw ui::SilentAbort{};
    }
    if (ui::askYesNo(texts::kClearAllCaption, texts::kClearAllQuestion, ui::Icon::Warning, ui::Button::No, true)) {
        deleteAllKeeping(copy);
        view_.reload();
    }
    const std::uint32_t end = ui::currentPlatform().tickCount();
    status_.setText(1, texts::ElapsedReport(ui::ElapsedTicks(start, end)));
}

// Others may have written while the question was open (another desk on a
// shared database): the copy is taken again, in the same transaction as the
// delete and with the table locked against other writers in between, so
// that it holds every record the delete removes. A failure anywhere deletes
// nothing; the copy of before the question stays then.
void BackupCommands::deleteAllKeeping(const std::string& copy) {
    db::WriteTransaction transaction(database_, db::schema::kInfo);
    try {
        database_.BackupTo(copy, db::Database::BackupMode::Replace);
    } catch (const db::ConnectionLost&) {
        throw;
    } catch (const std::exception& error) {
        ui::showMessage(texts::ClearAllCopyFailed(ui::errorText(error)));
        throw ui::SilentAbort{};
    }
    query_.Open();
    query_.SetSQL(db::schema::kClearAll);
    query_.ExecSQL();
    transaction.Commit();
}

}  // namespace maintenance
