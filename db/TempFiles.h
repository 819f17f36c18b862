#pragma once
// The hidden files a copy or an export is written to before it takes its
// final name. They lie in the target's own folder (so the final rename stays
// on one file system) under a name of bounded length, whatever the target is
// called: ".cr-tmp-<pid>-XXXXXX@<host>". The process id and the machine's
// name tell whose file it is, so that a run killed half-way leaves nothing
// that the next run on the same machine cannot recognise and remove; the
// files of a running program, and those of another machine writing into a
// shared folder, are never touched.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace db::tempfiles {

inline constexpr std::string_view kPrefix = ".cr-tmp-";

// "@" and this machine's name as the temporary names carry it.
std::string HostSuffix();

// The folder part of a path, with its final '/'; "" for a bare name.
std::string FolderOf(const std::string& path);

// A fresh temporary name in `folder`, for a file the caller creates itself
// (exclusively: should the name be taken meanwhile, the creation fails).
std::string NewName(const std::string& folder);

// Creates a new, empty file in `folder` ("" is the working directory) under a
// fresh temporary name, with `mode` as the creation mode (the umask applies),
// and returns its full name. Throws db::DatabaseError when no file can be made.
std::string Create(const std::string& folder, mode_t mode);

// True when `name` (a bare file name) is one of these temporary files, or the
// engine's journal of one ("-journal", "-wal", "-shm" behind it), made on this
// machine by a process that no longer exists. The current process's own files
// never are, nor those of another machine.
bool IsStaleLeftover(std::string_view name);

// Removes every stale leftover (regular files only) in `folder`; anything
// else is left as it is. Failures are ignored.
void RemoveStaleLeftovers(const std::string& folder);

// The permission bits of the file at `path`, or nothing when it cannot be told.
bool PermissionBits(const std::string& path, mode_t& bits);

}  // namespace db::tempfiles
