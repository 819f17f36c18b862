#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/ServerCopy.h"
#include "db/TempFiles.h"

namespace db {

namespace {

// Removes the half-made copy unless it was handed over under its final name.
struct PartFile {
    std::string path;
    bool keep = false;
    ~PartFile() {
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

void Database::BackupTo(const std::string& target, BackupMode mode) {
    EnsureOpen();
    if (mode == BackupMode::NewOnly && ::access(target.c_str(), F_OK) == 0)
        throw DatabaseError("Backup target " + target + " already exists");

    const std::string folder = tempfiles::FolderOf(target);
    tempfiles::RemoveStaleLeftovers(folder);
    PartFile part;
    part.path = tempfiles::Create(folder, 0600);

    if (server_) {
        detail::CopyServerInto(*server_, FileDialect(), part.path);
    } else {
        CopyFileInto(part.path);
    }
    HandOver(part.path, target, mode);
    part.keep = true;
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

void Database::HandOver(const std::string& partPath, const std::string& target, BackupMode mode) {
    // Whoever may read the database file may read its copy; a copy of a
    // shared database is its owner's alone.
    mode_t bits = 0;
    if (!IsShared() && tempfiles::PermissionBits(ResolvedPath(), bits) && ::chmod(partPath.c_str(), bits) != 0)
        throw DatabaseError("Cannot set the permissions of " + partPath + ": " + std::strerror(errno));

    if (mode == BackupMode::Replace) {
        // rename() replaces an existing file in one step.
        if (std::rename(partPath.c_str(), target.c_str()) != 0)
            throw DatabaseError("Cannot create " + target + ": " + std::strerror(errno));
        return;
    }
    // A hard link hands the finished copy over under its name and, unlike a
    // rename, refuses a target that appeared meanwhile; the part file then goes.
    if (::link(partPath.c_str(), target.c_str()) != 0) {
        throw DatabaseError("Cannot create " + target + ": " + std::strerror(errno));
    }
    ::unlink(partPath.c_str());
}

}  // namespace db
