#pragma once
// One program per database: a lock on a file beside it ("db.db.lock"), held
// for as long as the program runs (and by the launcher while it prepares a
// new database there). It is a kernel lock (flock), so it ends
// with the process however the process ends: a program that was killed or
// crashed never leaves a lock behind that would keep the next start out.
#include <string>

namespace db {

class InstanceLock {
public:
    enum class Result {
        Held,           // this program holds the lock now
        HeldElsewhere,  // another program holds it
        Unavailable,    // no lock can be had here at all (a read-only folder)
    };

    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock file's name for a database file: the same name with ".lock".
    static std::string pathFor(const std::string& databaseFile) { return databaseFile + ".lock"; }

    // Takes the lock on `path` without waiting. Calling it again while held
    // changes nothing.
    Result acquire(const std::string& path);
    // Gives the lock up and removes its file.
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace db
