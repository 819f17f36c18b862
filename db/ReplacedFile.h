#pragma once
// The one way the program puts a finished file in place of another (the
// workbook, the record card, the database's copies): the new content goes to
// a hidden temporary file beside the target (db/TempFiles.h), is flushed to
// the disk, takes over the replaced file's permission bits and is renamed
// over the target in one step; then the folder's entry is flushed too. A
// failure at any point leaves the target as it was and removes the temporary
// file. A link is followed: the link stays and its target gets the content.
//
// The program's own files are never replaced: the open database (by any path
// that leads to it), the engine's journals beside it and the lock file.
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "db/DatabaseError.h"

namespace db {

// The target is one of the program's own files; nothing was written.
class OwnFileError : public DatabaseError {
public:
    explicit OwnFileError(const std::string& path) : DatabaseError("Refusing to write over " + path) {}
};

namespace ownfiles {

// Makes `path` one of the program's own files until Forget: the file itself
// wherever another path leads to it (device and inode), when it exists now,
// and its name in its folder, whether it exists or not (a journal comes and
// goes).
void Protect(const std::string& path);
// The open database `databaseFile`, its journals ("-journal", "-wal",
// "-shm") and the other files named after it (`ownNames`, such as the lock).
void ProtectDatabase(const std::string& databaseFile, std::initializer_list<std::string_view> ownNames = {});
void Forget();
bool IsOwn(const std::string& path);

}  // namespace ownfiles

class ReplacedFile {
public:
    enum class Mode {
        Replace,  // an existing target is replaced in one step
        NewOnly,  // an existing target (also one that appeared meanwhile) is refused
    };

    // Refuses the program's own files (OwnFileError) before anything is
    // made, removes stale leftovers beside the target and picks the
    // temporary name; the file itself is made by Create.
    explicit ReplacedFile(const std::string& target);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Makes the temporary file, empty, with `creationMode` (the umask
    // applies); a writer that creates its file itself gets the name claimed
    // this way. Throws DatabaseError when it cannot be made.
    void Create(mode_t creationMode);

    // Where the content goes while it is written.
    const std::string& TempPath() const { return temp_; }
    // The file that will be replaced, its links followed.
    const std::string& Target() const { return target_; }

    // The new file's permission bits, in place of the replaced file's.
    void SetPermissionBits(mode_t bits);

    // Flushes the temporary file, gives it its permission bits and puts it
    // under the target's name. Throws DatabaseError, the target unchanged.
    void Commit(Mode mode = Mode::Replace);

private:
    std::string target_;
    std::string temp_;
    bool created_ = false;
    bool haveBits_ = false;
    mode_t bits_ = 0;
};

// `bytes` as the new content of `target`, the way ReplacedFile puts it there.
void ReplaceFileWith(const std::string& target, std::string_view bytes);

}  // namespace db
