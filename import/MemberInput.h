#pragma once
// A member of a zip package read as it is unpacked, piece by piece, never
// whole. Deflated members are inflated here with ISA-L's igzip, which does it
// several times quicker than zlib underneath libzip (the sheet's member is
// most of what a workbook's import unpacks), and their CRC-32 is checked
// against the package's directory as libzip checks it; stored,
// otherwise packed and encrypted members are read by libzip itself. Either
// way a member that cannot be read, or reads other than the directory says,
// fails with the damaged-workbook error.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "import/SheetReader.h"

namespace importing {

// Member `index` of `zip`, opened for reading; throws ImportError when it
// cannot be opened. `zip` must outlive the input. libzip reads every member
// of a package through one source: members read on different threads share
// a `lock`, which each call into libzip holds (inflating does not).
std::unique_ptr<SheetInput> openMember(zip_t* zip, zip_uint64_t index, std::mutex* lock = nullptr);

// A member unpacked by libzip (zlib for deflate), its checks libzip's.
class LibzipMemberInput final : public SheetInput {
public:
    LibzipMemberInput(zip_t* zip, zip_uint64_t index, std::mutex* lock = nullptr);
    ~LibzipMemberInput() override;
    LibzipMemberInput(const LibzipMemberInput&) = delete;
    LibzipMemberInput& operator=(const LibzipMemberInput&) = delete;

    std::size_t read(char* into, std::size_t room) override;
    void rewind() override;

private:
    void open();

    zip_t* zip_;
    zip_uint64_t index_;
    std::mutex* lock_;
    zip_file_t* file_ = nullptr;
};

// A deflated member's packed bytes, read through libzip as they are, and
// inflated here. A malformed deflate stream, one cut short, and bytes whose
// CRC-32 is not the directory's fail; like libzip, the directory's unpacked
// size is not held against the bytes (the CRC-32 is what tells them good).
class InflatingMemberInput final : public SheetInput {
public:
    // Whether a member of this description is one to inflate here:
    // deflated, not encrypted, its CRC-32 known.
    static bool inflates(const zip_stat_t& stat);

    // `stat` is the member's, one that inflates().
    InflatingMemberInput(zip_t* zip, zip_uint64_t index, const zip_stat_t& stat, std::mutex* lock = nullptr);
    ~InflatingMemberInput() override;
    InflatingMemberInput(const InflatingMemberInput&) = delete;
    InflatingMemberInput& operator=(const InflatingMemberInput&) = delete;

    std::size_t read(char* into, std::size_t room) override;
    void rewind() override;

    // Packed bytes read from the package at a time.
    static constexpr std::size_t kPacked = 64 * 1024;

private:
    struct State;
    void open();

    zip_t* zip_;
    zip_uint64_t index_;
    std::mutex* lock_;
    std::uint32_t crc_;  // the directory's CRC-32 of the unpacked bytes
    zip_file_t* packed_ = nullptr;
    std::unique_ptr<State> state_;
    std::vector<unsigned char> in_;  // packed bytes read, not all inflated yet
    bool packedEnd_ = false;         // every packed byte has been read
    bool end_ = false;               // the deflate stream ended and was checked
};

}  // namespace importing
