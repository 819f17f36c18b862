/*
 * New content is written under a temporary name beside the target and then moved over it, with a
 * process-wide registry deciding which files may not be replaced. The constructor resolves links,
 * consults the registry and picks the name; Create claims it on disk, the caller fills it by path,
 * and Commit checks again, flushes, sets permissions and moves. Until that move succeeds the
 * destructor removes the temporary file. ReplaceFileWith runs the whole sequence for bytes in
 * memory.
 */
#include "db/ReplacedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <vector>

#include "db/TempFiles.h"

namespace db {

namespace {

// Reads errno as it stands, so it has to run before another system call can overwrite it.
std::string Reason() { return std::strerror(errno); }

// An inode number is unique only within one file system, so the device belongs to the comparison.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

bool IdentityOf(const std::string& path, Identity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

std::string BareName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat and open fail on an empty path, so an empty folder part becomes the current directory.
std::string FolderOrDot(const std::string& path) {
    const std::string folder = tempfiles::FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// A name in a folder, the folder known by its identity.
struct PlacedName {
    Identity folder;
    std::string name;
};

// Files are matched by identity through whatever path; names catch a file that does not exist yet
// or was made anew with another inode.
struct Registry {
    std::vector<Identity> files;
    std::vector<PlacedName> names;
};

Registry& Own() {
    static Registry registry;
    return registry;
}

// The file a path finally names, its links followed one by one (a link whose
// target does not exist yet names that target).
std::string Resolved(const std::string& path) {
    std::string current = path;
    // The bound ends a circle of links (a to b to a), which would otherwise be followed forever.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (n <= 0) return current;
        const std::string target(buffer.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: /a/link pointing to b gives /a/b.
        current = target.front() == '/' ? target : tempfiles::FolderOf(current) + target;
    }
    return current;
}

// Flushing the file covers its content, not its name; the folder must be flushed for the rename to
// survive a power loss.
void FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename has happened whatever this says; a file system that cannot
    // flush a folder (EINVAL) has nothing to flush.
    ::fsync(fd);
    ::close(fd);
}

void Flush(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DatabaseError("Cannot open " + path + ": " + Reason());
    const bool synced = ::fsync(fd) == 0;
    // Taken before close, which may change errno.
    const std::string reason = synced ? std::string() : Reason();
    ::close(fd);
    if (!synced) throw DatabaseError("Cannot write " + path + " to the disk: " + reason);
}

}  // namespace

namespace ownfiles {

void Protect(const std::string& path) {
    Registry& own = Own();
    Identity identity;
    if (IdentityOf(path, identity)) own.files.push_back(identity);
    Identity folder;
    if (IdentityOf(FolderOrDot(path), folder)) own.names.push_back({folder, BareName(path)});
}

// The endings are appended to the database's name, while ownNames are whole file names placed in
// its folder.
void ProtectDatabase(const std::string& databaseFile, std::initializer_list<std::string_view> ownNames) {
    Protect(databaseFile);
    for (const std::string_view ending : {"-journal", "-wal", "-shm"}) Protect(databaseFile + std::string(ending));
    const std::string folder = tempfiles::FolderOf(databaseFile);
    for (const std::string_view name : ownNames) Protect(folder + std::string(name));
}

void Forget() { Own() = Registry{}; }

// Links are resolved first, so a link to a journal not yet made is judged by the name it leads to.
// Identity then finds hard links, and folder plus name finds the rest.
bool IsOwn(const std::string& path) {
    const std::string resolved = Resolved(path);
    const Registry& own = Own();
    Identity identity;
    if (IdentityOf(resolved, identity)) {
        for (const Identity& file : own.files) {
            if (file == identity) return true;
        }
    }
    Identity folder;
    if (!IdentityOf(FolderOrDot(resolved), folder)) return false;
    const std::string name = BareName(resolved);
    for (const PlacedName& placed : own.names) {
        if (placed.folder == folder && placed.name == name) return true;
    }
    return false;
}

}  // namespace ownfiles

// Holding the resolved path makes the rename replace the linked file and not the link.
ReplacedFile::ReplacedFile(const std::string& target) : target_(Resolved(target)) {
    if (ownfiles::IsOwn(target_)) throw OwnFileError(target);
    const std::string folder = tempfiles::FolderOf(target_);
    tempfiles::RemoveStaleLeftovers(folder);
    temp_ = tempfiles::NewName(folder);
}

ReplacedFile::~ReplacedFile() {
    if (created_) ::unlink(temp_.c_str());
}

void ReplacedFile::Create(mode_t creationMode) {
    if (created_) return;
    // Exclusively: should the name be taken meanwhile, nothing is overwritten.
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode);
    if (fd < 0) throw DatabaseError("Cannot create " + temp_ + ": " + Reason());
    ::close(fd);
    // Set only once the exclusive open succeeded, so the destructor never unlinks a file this
    // object did not make.
    created_ = true;
}

void ReplacedFile::SetPermissionBits(mode_t bits) {
    haveBits_ = true;
    bits_ = bits;
}

void ReplacedFile::Commit(Mode mode) {
    if (!created_) throw DatabaseError("Nothing to put in place of " + target_);
    // Once more, right before the move: the name may have become one of the
    // program's files meanwhile (a database opened there since).
    if (ownfiles::IsOwn(target_)) throw OwnFileError(target_);
    // Content reaches the disk before the name moves; otherwise a crash could leave the target's
    // name on an incomplete file.
    Flush(temp_);
    mode_t bits = bits_;
    // Bits set by the caller win, since the target is then not asked. With neither source the file
    // keeps its creation mode.
    if (haveBits_ || tempfiles::PermissionBits(target_, bits)) {
        if (::chmod(temp_.c_str(), bits) != 0)
            throw DatabaseError("Cannot set the permissions of " + temp_ + ": " + Reason());
    }
    if (mode == Mode::Replace) {
        // rename() replaces an existing file in one step.
        if (std::rename(temp_.c_str(), target_.c_str()) != 0)
            throw DatabaseError("Cannot create " + target_ + ": " + Reason());
    } else {
        // A hard link hands the file over under its name and, unlike a
        // rename, refuses a target that appeared meanwhile.
        if (::link(temp_.c_str(), target_.c_str()) != 0)
            throw DatabaseError("Cannot create " + target_ + ": " + Reason());
        ::unlink(temp_.c_str());
    }
    // The temporary name is given up, so the destructor has nothing left to remove.
    created_ = false;
    FlushFolder(FolderOrDot(target_));
}

void ReplaceFileWith(const std::string& target, std::string_view bytes) {
    ReplacedFile file(target);
    file.Create(0666);
    const int fd = ::open(file.TempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw DatabaseError("Cannot open " + file.TempPath() + ": " + Reason());
    std::size_t at = 0;
    std::string failure;
    // write may take only part: after 4 of 10 bytes the next call starts at byte 4. Empty input
    // skips the loop and leaves an empty file.
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, hence the fixed text.
            failure = n < 0 ? Reason() : "nothing written";
            break;
        }
        at += static_cast<std::size_t>(n);
    }
    // close can report a delayed write error; an earlier failure keeps its own reason.
    if (::close(fd) != 0 && failure.empty()) failure = Reason();
    if (!failure.empty()) throw DatabaseError("Cannot write " + file.TempPath() + ": " + failure);
    file.Commit();
}

}  // namespace db
