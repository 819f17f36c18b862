#pragma once
// Items made on a thread of their own ahead of the thread that takes them:
// at most a few wait at a time, they are taken in the order they were made,
// and a taken item's storage goes back to be filled again, so that nothing
// is allocated per item once the first few went round. A maker that filled
// every place sleeps until half of them are taken, then fills them in one
// go: waking a thread costs about as much as making a small item, so it is
// woken once for several items rather than for each.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace importing {

// Whether a second thread can run beside this one: not on a machine with a
// single core, where it would only take turns with it.
inline bool secondCoreAvailable() { return std::thread::hardware_concurrency() > 1; }

template <class Item>
class HandOver {
public:
    // `fill` fills an item in place (its old contents are storage to reuse)
    // and says whether more come after it. It runs on the thread alone.
    HandOver(std::size_t ahead, std::function<bool(Item&)> fill)
        : ahead_(ahead), refillAt_(ahead / 2), fill_(std::move(fill)) {}
    ~HandOver() { stop(); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // Starts making items (again, after stop()).
    void start() {
        ready_.clear();
        stopping_ = false;
        thread_ = std::thread(&HandOver::run, this);
    }
    // Stops making items where it is and waits for the thread; the items not
    // taken are dropped.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        taken_.notify_one();
        thread_.join();
    }

    // The next item, in the place of `item`, whose storage goes back. Not to
    // be called after the item that said no more come.
    void take(Item& item) {
        bool refill;
        {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [this] { return !ready_.empty(); });
            std::swap(item, ready_.front());
            spare_.push_back(std::move(ready_.front()));
            ready_.pop_front();
            refill = ready_.size() <= refillAt_;
        }
        if (refill) taken_.notify_one();
    }

private:
    void run() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                if (ready_.size() >= ahead_) taken_.wait(lock, [this] { return stopping_ || ready_.size() <= refillAt_; });
                if (stopping_) return;
                if (!spare_.empty()) {
                    item = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            const bool more = fill_(item);
            {
                std::lock_guard lock(mutex_);
                ready_.push_back(std::move(item));
            }
            filled_.notify_one();
            if (!more) return;
        }
    }

    const std::size_t ahead_;
    const std::size_t refillAt_;  // a maker that found every place filled waits until this few are left
    const std::function<bool(Item&)> fill_;
    std::mutex mutex_;
    std::condition_variable filled_;  // an item is ready
    std::condition_variable taken_;   // there is room for another item, or the making is to stop
    std::deque<Item> ready_;
    std::vector<Item> spare_;  // taken items, their storage kept for the next ones
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace importing
