#include "db/BackgroundLoad.h"

#include "db/Database.h"
#include "db/Dataset.h"
#include "db/sqlite/SqliteConnection.h"

namespace db {

// Everything the thread works on; the thread owns it until joined.
struct BackgroundLoad::Work : StatementWatcher {
    Database database;
    Dataset result{database, "BackgroundLoad"};
    std::atomic<bool> stop{false};
    bool loaded = false;

    bool KeepRunning() override { return !stop.load(std::memory_order_relaxed); }

    void Run() {
        try {
            Database::WatchScope watching(database, *this);
            result.Open();
            loaded = true;
        } catch (...) {
            // Read again on the program's own connection, which reports what fails.
            loaded = false;
        }
    }
};

BackgroundLoad::BackgroundLoad(const Database& like, std::string sql) {
    // The connections are used by one thread each, without the engine's
    // per-connection lock; that needs an engine built for threads.
    if (!sqlite::ThreadsAllowed()) return;
    work_ = std::make_unique<Work>();
    work_->database.SetFileName(like.ResolvedPath());
    work_->database.SetMustExist(true);
    work_->database.SetFormats(&like.Formats());
    work_->result.SetSQL(sql);
    try {
        thread_ = std::thread([work = work_.get()] { work->Run(); });
    } catch (...) {
        work_.reset();  // no thread to be had: the caller reads itself
    }
}

BackgroundLoad::~BackgroundLoad() {
    if (work_) work_->stop.store(true, std::memory_order_relaxed);
    Finish();
}

void BackgroundLoad::Finish() {
    if (thread_.joinable()) thread_.join();
}

bool BackgroundLoad::Take(Dataset& into, long long since) {
    if (!work_) return false;
    Finish();
    // From here on the thread has ended: its objects are this thread's.
    const bool loaded = work_->loaded;
    if (loaded) {
        const long long now = into.GetDatabase().DataVersion();
        if (since >= 0 && now == since) {
            into.Adopt(work_->result, now);
            work_.reset();
            return true;
        }
    }
    work_.reset();
    return false;
}

}  // namespace db
