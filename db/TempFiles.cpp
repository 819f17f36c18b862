/*
 * Makes uniquely named temporary files in a target's folder and clears away those whose process
 * has ended. Create takes names from NewName, which joins the prefix, process id, random tag and
 * host tag, and OwnerOf later takes such a name apart in the same order, so the two must change
 * together. RemoveStaleLeftovers runs each directory entry through IsStaleLeftover and deletes it
 * only if its owner is gone. HostTag is worked out once per process and serves both sides.
 */
#include "db/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "db/DatabaseError.h"

namespace db::tempfiles {

namespace {

constexpr std::string_view kJournalEndings[] = {"", "-journal", "-wal", "-shm"};
constexpr std::size_t kTagLength = 6;
constexpr char kHostMark = '@';

// The ranges are spelled out rather than left to isalnum, whose answer depends on the locale.
bool IsTagChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// This machine's name as temporary names carry it: letters, digits, "." and
// "-" kept, anything else "_", at most 64 characters.
const std::string& HostTag() {
    static const std::string tag = [] {
        // The buffer starts zeroed and its last byte is not offered to gethostname, so a truncated
        // name still ends in a zero byte.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::string("localhost");
        std::string out;
        for (const char* c = name; *c && out.size() < 64; ++c) {
            const bool plain = IsTagChar(*c) || *c == '.' || *c == '-';
            out += plain ? *c : '_';
        }
        return out;
    }();
    return tag;
}

// The process id of a temporary file's name made on this machine, or 0 when
// the name is not one. A name made on another machine sharing the folder is
// never this machine's to judge: its process ids mean nothing here.
pid_t OwnerOf(std::string_view name) {
    if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
    name.remove_prefix(kPrefix.size());
    long long pid = 0;
    std::size_t digits = 0;
    // Ten digits at most keep the sum far inside a long long; the next check then refuses 0 and
    // anything above 0x7FFFFFFF, so the later cast to pid_t keeps the value and kill receives a
    // positive id.
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 10) {
        pid = pid * 10 + (name[digits] - '0');
        ++digits;
    }
    if (digits == 0 || pid <= 0 || pid > 0x7FFFFFFF || digits >= name.size() || name[digits] != '-') return 0;
    name.remove_prefix(digits + 1);
    if (name.size() < kTagLength) return 0;
    for (std::size_t i = 0; i < kTagLength; ++i) {
        if (!IsTagChar(name[i])) return 0;
    }
    name.remove_prefix(kTagLength);
    if (name.empty() || name.front() != kHostMark) return 0;
    name.remove_prefix(1);
    const std::string& host = HostTag();
    if (name.substr(0, host.size()) != host) return 0;
    name.remove_prefix(host.size());
    // What follows the host must be exactly one of the endings. On a machine "pc", a file from
    // "pc2" passes the prefix test above but leaves "2", which matches none, so it is not claimed.
    for (const std::string_view ending : kJournalEndings) {
        if (name == ending) return static_cast<pid_t>(pid);
    }
    return 0;
}

// A process that is gone cannot be signalled at all; one that merely belongs
// to someone else answers EPERM and counts as running.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string Tag() {
    static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string tag(kTagLength, '0');
    // The array's closing zero byte is left out of the count, so the index runs from 0 to 61.
    for (char& c : tag) c = kChars[random() % (sizeof kChars - 1)];
    return tag;
}

}  // namespace

std::string HostSuffix() { return kHostMark + HostTag(); }

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NewName(const std::string& folder) {
    std::string name = folder;
    if (!name.empty() && name.back() != '/') name += '/';
    return name + std::string(kPrefix) + std::to_string(::getpid()) + '-' + Tag() + kHostMark + HostTag();
}

std::string Create(const std::string& folder, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = NewName(folder);
        // O_EXCL makes the open fail if the name exists, so another writer's file is not opened or
        // emptied.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another try with a new tag; other errors, such as a missing
        // folder, would repeat and are reported at once.
        if (errno != EEXIST) throw DatabaseError("Cannot create " + path + ": " + std::strerror(errno));
    }
    throw DatabaseError("Cannot create a temporary file in " + (folder.empty() ? std::string(".") : folder));
}

bool IsStaleLeftover(std::string_view name) {
    const pid_t owner = OwnerOf(name);
    return owner != 0 && owner != ::getpid() && ProcessGone(owner);
}

void RemoveStaleLeftovers(const std::string& folder) {
    const std::string dir = folder.empty() ? std::string(".") : folder;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    const int dirFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsStaleLeftover(entry->d_name)) continue;
        struct stat st {};
        // Looked up relative to the open directory and without following links, so a symbolic link
        // that bears a matching name counts as no regular file and stays.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

bool PermissionBits(const std::string& path, mode_t& bits) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // The mask drops the file type and the set-id and sticky bits.
    bits = st.st_mode & 0777;
    return true;
}

}  // namespace db::tempfiles
