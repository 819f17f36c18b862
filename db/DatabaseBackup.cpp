#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/ReplacedFile.h"
#include "db/ServerCopy.h"
#include "db/TempFiles.h"

namespace db {

void Database::BackupTo(const std::string& target, BackupMode mode) {
    EnsureOpen();
    if (mode == BackupMode::NewOnly && ::access(target.c_str(), F_OK) == 0)
        throw DatabaseError("Backup target " + target + " already exists");

    ReplacedFile part(target);
    part.Create(0600);
    if (server_)
        detail::CopyServerInto(*server_, FileDialect(), part.TempPath());
    else
        CopyFileInto(part.TempPath());

    // Whoever may read the database file may read its copy; a copy of a
    // shared database is its owner's alone.
    mode_t bits = 0;
    if (!IsShared() && tempfiles::PermissionBits(ResolvedPath(), bits)) part.SetPermissionBits(bits);
    part.Commit(mode == BackupMode::Replace ? ReplacedFile::Mode::Replace : ReplacedFile::Mode::NewOnly);
}

void Database::CopyFileInto(const std::string& partPath) {
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(partPath.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = copy ? sqlite3_errmsg(copy) : "out of memory";
        sqlite3_close(copy);
        throw DatabaseError(message);
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", connection_, "main");
    int rc = SQLITE_ERROR;
    std::string message;
    if (backup) {
        // Another connection's lock is waited for as long as any statement would wait.
        int waited = 0;
        do {
            rc = sqlite3_backup_step(backup, -1);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (waited >= busyTimeoutMs_) break;
                sqlite3_sleep(20);
                waited += 20;
            }
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        message = sqlite3_errstr(rc);
    } else if (rc != SQLITE_DONE) {
        message = sqlite3_errmsg(copy);
    }
    if (sqlite3_close(copy) != SQLITE_OK && message.empty() && rc == SQLITE_DONE) message = "cannot close backup copy";
    if (rc != SQLITE_DONE || !message.empty()) throw DatabaseError(message.empty() ? "backup failed" : message);
}

}  // namespace db
