/*
 * Reads an input in chunks on the hand-over's thread and serves them to the reader through read().
 * Only fill() touches the input while that thread runs, and the end or a failure travels inside
 * the last chunk.
 */
#include "import/ReadAheadInput.h"

#include <algorithm>
#include <cstring>

namespace importing {

namespace {

// Chunks unpacked ahead: 384 KB, whatever the sheet's size.
constexpr std::size_t kChunksAhead = 6;

}  // namespace

ReadAheadInput::ReadAheadInput(SheetInput& input)
    : input_(input), ahead_(kChunksAhead, [this](Chunk& chunk) { return fill(chunk); }) {
    ahead_.start();
}

void ReadAheadInput::rewind() {
    // The thread must be stopped before the input is rewound, since fill() reads from it.
    ahead_.stop();
    input_.rewind();
    current_ = Chunk{};
    at_ = 0;
    ahead_.start();
}

bool ReadAheadInput::fill(Chunk& chunk) {
    chunk.bytes.resize(kChunk);
    chunk.size = 0;
    chunk.failure = nullptr;
    try {
        // A chunk filled as far as the input gives: its pieces are smaller.
        while (chunk.size < kChunk) {
            const std::size_t n = input_.read(chunk.bytes.data() + chunk.size, kChunk - chunk.size);
            if (n == 0) break;
            chunk.size += n;
        }
    } catch (...) {
        chunk.failure = std::current_exception();
    }
    // An input of exactly 64 KB gives a full chunk, then an empty last one.
    chunk.last = chunk.failure || chunk.size < kChunk;
    return !chunk.last;
}

std::size_t ReadAheadInput::read(char* into, std::size_t room) {
    // A loop, because the chunk taken may be that empty last one.
    while (at_ == current_.size) {
        if (current_.last) {
            if (current_.failure) std::rethrow_exception(current_.failure);
            return 0;
        }
        ahead_.take(current_);
        at_ = 0;
    }
    const std::size_t n = std::min(room, current_.size - at_);
    std::memcpy(into, current_.bytes.data() + at_, n);
    at_ += n;
    return n;
}

}  // namespace importing
