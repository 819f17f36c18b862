#include "db/ResultBuffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace db::detail {

namespace {

class Populator {
public:
    static Populator& Instance() {
        // Never destroyed: buffers may be released during the program's exit,
        // after the objects of this file would be gone.
        static Populator* const instance = new Populator;
        return *instance;
    }

    void Ask(const void* owner, void* begin, std::size_t bytes) {
        if (unsupported_.load(std::memory_order_relaxed) || bytes == 0) return;
        {
            std::lock_guard lock(mutex_);
            if (!started_) {
                try {
                    std::thread([this] { Run(); }).detach();
                } catch (const std::system_error&) {
                    unsupported_ = true;  // no thread: the writing faults its pages in itself
                    return;
                }
                started_ = true;
            }
            jobs_.push_back({owner, static_cast<char*>(begin), bytes});
        }
        wake_.notify_one();
    }

    void Withdraw(const void* owner) {
        std::unique_lock lock(mutex_);
        std::erase_if(jobs_, [owner](const Job& job) { return job.owner == owner; });
        done_.wait(lock, [this, owner] { return busy_ != owner; });
    }

private:
    struct Job {
        const void* owner;
        char* begin;
        std::size_t bytes;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            const Job job = jobs_.front();
            jobs_.pop_front();
            busy_ = job.owner;
            lock.unlock();
            // Faults the pages in as a write would, without writing: bytes
            // the owner wrote meanwhile stay as they are.
            if (madvise(job.begin, job.bytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
                unsupported_ = true;  // a system before Linux 5.14
            lock.lock();
            busy_ = nullptr;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> jobs_;
    const void* busy_ = nullptr;
    bool started_ = false;
    std::atomic<bool> unsupported_{false};
};

}  // namespace

void PagePopulator::Ask(const void* owner, void* begin, std::size_t bytes) {
    Populator::Instance().Ask(owner, begin, bytes);
}

void PagePopulator::Withdraw(const void* owner) noexcept { Populator::Instance().Withdraw(owner); }

}  // namespace db::detail
