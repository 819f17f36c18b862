#include "maintenance/BackupCommands.h"

#include <QFile>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <unistd.h>

#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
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
bool Snapshot(db::Database& database, const std::string& target) {
    try {
        database.BackupTo(target);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// `path` itself when nothing stands there, else the first free name with
// "-2", "-3", ... before its ending.
std::string FreeName(const std::string& path) {
    if (!QFile::exists(QFile::decodeName(path.c_str()))) return path;
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    const bool hasEnding = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasEnding ? path.substr(0, dot) : path;
    const std::string ending = hasEnding ? path.substr(dot) : std::string();
    for (int n = 2;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + ending;
        if (!QFile::exists(QFile::decodeName(candidate.c_str()))) return candidate;
    }
}

}  // namespace

BackupCommands::BackupCommands(db::Database& database, db::Dataset& query, ui::RecordsView& view,
                               ui::StatusPanels& status, const ui::Clock& clock, QObject* parent)
    : QObject(parent), database_(database), query_(query), view_(view), status_(status), clock_(clock) {}

std::string BackupCommands::CopyPath(const QString& suffix) const {
    // A short date format such as yyyy/M/d would lead the name into folders
    // that do not exist: the date keeps its digits, the separator becomes "-".
    QString name = clock_.BackupStem() + suffix;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const std::string database = database_.ResolvedPath();
    const auto slash = database.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : database.substr(0, slash + 1);
    return folder + QFile::encodeName(name).toStdString();
}

void BackupCommands::backUp() {
    const std::string target = CopyPath(texts::BackupSuffix());
    // Today's earlier backup is replaced only by a complete new one: the new
    // copy is made aside and then renamed over the old name in one step.
    const std::string fresh = target + ".new";
    ::unlink(fresh.c_str());
    bool done = Snapshot(database_, fresh);
    if (done && std::rename(fresh.c_str(), target.c_str()) != 0) {
        ::unlink(fresh.c_str());
        done = false;
    }
    ui::ShowMessage(done ? texts::BackupDone() : texts::BackupFailed());
}

void BackupCommands::clearAll() {
    const std::uint32_t start = ui::CurrentPlatform().TickCount();
    // Every clear-all first keeps a complete copy of what it is about to
    // delete; a second one on the same day gets a name of its own beside the
    // first. Without a copy nothing is deleted.
    const std::string target = FreeName(CopyPath(texts::ClearAllSuffix()));
    try {
        database_.BackupTo(target);
    } catch (const std::exception& error) {
        ui::ShowMessage(texts::ClearAllCopyFailed(ui::ErrorText(error)));
        throw ui::SilentAbort{};
    }
    if (ui::AskYesNo(texts::ClearAllCaption(), texts::ClearAllQuestion(), ui::Icon::Warning, ui::Button::No, true)) {
        query_.Open();
        query_.SetSQL(db::schema::kClearAll);
        query_.ExecSQL();
        view_.reload();
    }
    const std::uint32_t end = ui::CurrentPlatform().TickCount();
    status_.SetText(1, texts::ElapsedReport(ui::ElapsedTicks(start, end)));
}

}  // namespace maintenance
