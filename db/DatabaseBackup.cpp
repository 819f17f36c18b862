#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/ReplacedFile.h"
#include "db/Connection.h"
#include "db/TempFiles.h"

namespace db {

void Database::BackupTo(const std::string& target, BackupMode mode) {
    Connection& engine = Engine();
    if (mode == BackupMode::NewOnly && ::access(target.c_str(), F_OK) == 0)
        throw DatabaseError("Backup target " + target + " already exists");

    ReplacedFile part(target);
    part.Create(0600);
    engine.CopyInto(part.TempPath());

    // Whoever may read the database file may read its copy; a copy of a
    // shared database is its owner's alone.
    mode_t bits = 0;
    if (!IsShared() && tempfiles::PermissionBits(ResolvedPath(), bits)) part.SetPermissionBits(bits);
    part.Commit(mode == BackupMode::Replace ? ReplacedFile::Mode::Replace : ReplacedFile::Mode::NewOnly);
}

}  // namespace db
