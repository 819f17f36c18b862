#pragma once
// A sheet's XML unpacked ahead of its reader, on a thread of its own: the
// inflating of the next pieces overlaps with the reading of the last ones.
// The bytes, their end and a failure to read them come in the order the
// unpacking gives them; a failure is thrown once the bytes before it are read.
#include <exception>
#include <vector>

#include "import/HandOver.h"
#include "import/SheetReader.h"

namespace importing {

class ReadAheadInput final : public SheetInput {
public:
    // `input` is read by the thread alone from now until this object goes;
    // it must outlive it.
    explicit ReadAheadInput(SheetInput& input);
    ReadAheadInput(const ReadAheadInput&) = delete;
    ReadAheadInput& operator=(const ReadAheadInput&) = delete;

    std::size_t read(char* into, std::size_t room) override;
    void rewind() override;

    static constexpr std::size_t kChunk = 64 * 1024;

private:
    struct Chunk {
        std::vector<char> bytes;
        std::size_t size = 0;
        bool last = false;           // the input ended (or failed) in this chunk
        std::exception_ptr failure;  // the input failed after these bytes
    };
    bool fill(Chunk& chunk);

    SheetInput& input_;
    Chunk current_;  // the chunk being read from
    std::size_t at_ = 0;
    // Declared last: its thread stops before the members it uses go.
    HandOver<Chunk> ahead_;
};

}  // namespace importing
