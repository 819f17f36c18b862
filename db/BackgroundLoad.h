#pragma once
// A query read on a thread of its own, over a connection of its own, while
// the program waits for something else (the password prompt); the result is
// handed to a dataset of the program's connection afterwards, or dropped.
//
// The thread touches nothing but its own connection and dataset, and they are
// touched by no one else until the thread has ended: Take and the destructor
// join it first. Dropping stops a read still running at its next step.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace db {

class Database;
class Dataset;

class BackgroundLoad {
public:
    // Starts reading `sql` from the database file at `path` (opened the way
    // `like` opens its file). Reads nothing when the engine was built
    // without threads: Take then reports that nothing was read.
    BackgroundLoad(const Database& like, std::string sql);
    // Stops the read and drops what it read.
    ~BackgroundLoad();
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    // Waits for the read and hands its result to `into` (a dataset of the
    // database the load was made like, with the same statement), when the file
    // is unchanged since the read began: when no other connection committed
    // between `since` (the into-database's DataVersion taken before the load
    // started) and now. False when nothing could be handed over (the read
    // failed, the file changed, threads are missing): the caller reads itself.
    bool Take(Dataset& into, long long since);

private:
    struct Work;
    void Finish();

    std::unique_ptr<Work> work_;
    std::thread thread_;
};

}  // namespace db
