#include "db/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace db {

InstanceLock::Result InstanceLock::acquire(const std::string& path) {
    if (fd_ >= 0) return Result::Held;
    // A program that gives the lock up removes the file while still holding
    // it; whoever locked that file meanwhile holds a lock on a name that is
    // gone and must try again on the file that now stands there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Close-on-exec: a program started from this one (a mail program, the
        // calculator) must not go on holding the lock after this one ends.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd < 0) return Result::Unavailable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            return Result::Held;
        }
        ::close(fd);
    }
    return Result::Unavailable;
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    // Removed while still locked, so nobody can lock the file that is going.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace db
