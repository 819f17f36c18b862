#pragma once
// Where an installed copy keeps its data, and the first run there: the
// program opens db.db in its working directory, so the launcher changes into
// the user's data folder and, when no db.db is there yet, makes one with a new
// management password.
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/DatabaseChoice.h"

namespace desktop {

// $XDG_DATA_HOME/customer-records, or ~/.local/share/customer-records when
// XDG_DATA_HOME is unset, empty or not an absolute path. `home` is $HOME
// (empty: the home folder of the user's account).
std::filesystem::path DataFolder(const QString& xdgDataHome, const QString& home);
std::filesystem::path DataFolder();  // from the environment

// Makes the folder with whatever parents are missing; a folder made here is
// readable by its owner alone. Throws std::runtime_error with the reason when
// it cannot be made or something other than a folder stands there.
void makeDataFolder(const std::filesystem::path& folder);

// What the first run needs of a window.
class FirstRunUi {
public:
    virtual ~FirstRunUi() = default;
    // The new management password as code page 936 bytes, already typed twice
    // and checked; nothing when the user gives up.
    virtual std::optional<std::string> askNewPassword() = 0;
    // Where the records are kept, asked at the first run when the folder
    // holds no db.db yet (`current` empty), or again later with the choice in
    // use; nothing when the user gives up.
    virtual std::optional<DatabaseChoice> askDatabaseChoice(const std::optional<DatabaseChoice>& current) = 0;
    virtual void showError(const QString& text) = 0;
    // A notice; the first run goes on once it has been dismissed.
    virtual void showMessage(const QString& text) = 0;
};

enum class Prepared {
    Ready,
    Cancelled,
    Failed,
    Elsewhere,  // another launcher is preparing the folder: nothing was asked
};

// Makes `folder`/db.db when there is none: asks for the new password and
// creates the database with its digest and no customers. Ready when a
// database is there afterwards (made here or meanwhile by another start).
// The folder's lock (the program's own, db.db.lock) is held from before the
// question to the end, so a second launcher says so instead of asking too. An
// empty db.db (0 bytes) is no database: it is renamed aside under a dated name,
// with a notice, and the first run goes on as if there were none.
Prepared prepareDatabase(const std::filesystem::path& folder, FirstRunUi& ui);

// How the launcher starts the program in the data folder.
struct Start {
    Prepared prepared = Prepared::Failed;
    std::optional<std::string> sharedAddress;  // Ready on a shared database: its URI
};

// The launcher's start in its data folder. A remembered choice is followed
// (a shared database: its address, nothing asked; the file: as
// prepareDatabase). Without one, a folder that holds a db.db (even an empty
// one) keeps working on it and that is remembered; an empty folder asks
// where the records are kept, under the folder's lock. A shared database is
// remembered when chosen, the file once its db.db is made.
Start startInDataFolder(const std::filesystem::path& folder, FirstRunUi& ui);

// The launcher's --choose-database: asks again where the records are kept,
// showing the choice in use (the remembered one; the file when nothing is
// remembered and the folder holds a db.db). A new choice is remembered: a
// shared database at once, the file once its db.db is there (made as at the
// first run when missing, under the folder's lock). Anything but Ready leaves
// the remembered choice as it was.
Prepared changeDatabaseChoice(const std::filesystem::path& folder, FirstRunUi& ui);

QString cannotMakeFolderText(const std::filesystem::path& folder, const QString& reason);
QString cannotMakeDatabaseText(const std::filesystem::path& file, const QString& reason);

}  // namespace desktop
