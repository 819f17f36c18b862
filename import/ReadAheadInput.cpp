#include "import/ReadAheadInput.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace importing {

namespace {

// Chunks unpacked ahead: half a megabyte, whatever the sheet's size.
constexpr std::size_t kChunksAhead = 8;

}  // namespace

ReadAheadInput::ReadAheadInput(SheetInput& input) : input_(input) { start(); }

ReadAheadInput::~ReadAheadInput() { stop(); }

void ReadAheadInput::start() {
    ready_.clear();
    ended_ = false;
    failure_ = nullptr;
    stopping_ = false;
    current_.size = at_ = 0;
    thread_ = std::thread(&ReadAheadInput::run, this);
}

void ReadAheadInput::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    taken_.notify_one();
    thread_.join();
}

void ReadAheadInput::rewind() {
    stop();
    input_.rewind();
    start();
}

void ReadAheadInput::run() {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex_);
            taken_.wait(lock, [this] { return stopping_ || ready_.size() < kChunksAhead; });
            if (stopping_) return;
            if (!spare_.empty()) {
                chunk = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        chunk.bytes.resize(kChunk);
        std::exception_ptr failure;
        try {
            // A chunk filled as far as the input gives: its pieces are smaller.
            chunk.size = 0;
            while (chunk.size < kChunk) {
                const std::size_t n = input_.read(chunk.bytes.data() + chunk.size, kChunk - chunk.size);
                if (n == 0) break;
                chunk.size += n;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const bool last = failure || chunk.size < kChunk;
        {
            std::lock_guard lock(mutex_);
            if (chunk.size > 0) ready_.push_back(std::move(chunk));
            if (last) {
                ended_ = true;
                failure_ = failure;
            }
        }
        filled_.notify_one();
        if (last) return;
    }
}

bool ReadAheadInput::nextChunk() {
    {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [this] { return !ready_.empty() || ended_; });
        if (ready_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return false;
        }
        std::swap(current_, ready_.front());
        spare_.push_back(std::move(ready_.front()));
        ready_.pop_front();
    }
    taken_.notify_one();
    at_ = 0;
    return true;
}

std::size_t ReadAheadInput::read(char* into, std::size_t room) {
    if (at_ == current_.size && !nextChunk()) return 0;
    const std::size_t n = std::min(room, current_.size - at_);
    std::memcpy(into, current_.bytes.data() + at_, n);
    at_ += n;
    return n;
}

}  // namespace importing
