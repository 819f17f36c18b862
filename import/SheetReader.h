#pragma once
// A worksheet's rows read from its XML as it is unpacked, piece by piece:
// by SheetScanner while the sheet keeps to the shapes it knows, else by
// expat, which then reads the sheet again from its start and passes over the
// rows already given. Either way the same rows, and expat decides whatever
// is odd or wrong in a sheet.
#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "import/RowSource.h"
#include "import/SheetRows.h"
#include "import/SheetScanner.h"

namespace importing {

// The bytes of a part's XML.
class SheetInput {
public:
    virtual ~SheetInput() = default;
    // Up to `room` more bytes into `into`; 0 at the end. Throws ImportError
    // when they cannot be read.
    virtual std::size_t read(char* into, std::size_t room) = 0;
    // Back to the first byte.
    virtual void rewind() = 0;
};

// Pieces read for a scanner, what it left unconsumed kept in front of the
// next piece.
class ScanBuffer {
public:
    static constexpr std::size_t kPiece = 64 * 1024;

    // Reads a piece with `read(into, room)` and scans it.
    template <class Scanner, class Read>
    typename Scanner::Result scanNext(Scanner& scanner, const Read& read) {
        const std::size_t n = read(room(kept_ + kPiece) + kept_, kPiece);
        if (n != 0 && kept_ + n < scanAt_) {
            // A long element cut off: scanned again once twice as much of it is here.
            kept_ += n;
            return Scanner::Result::More;
        }
        std::size_t consumed = 0;
        const auto result = scanner.scan(buffer_.data(), kept_ + n, n == 0, consumed);
        if (result == Scanner::Result::More) {
            kept_ += n - consumed;
            std::memmove(buffer_.data(), buffer_.data() + consumed, kept_);
            scanAt_ = kept_ > 64 ? 2 * kept_ : 0;
        } else {
            kept_ = scanAt_ = 0;
        }
        return result;
    }
    // The buffer, at least `size` bytes of it.
    char* room(std::size_t size) {
        if (buffer_.size() < size) buffer_.resize(size);
        return buffer_.data();
    }

private:
    std::vector<char> buffer_;
    std::size_t kept_ = 0;    // unconsumed bytes at the start of buffer_
    std::size_t scanAt_ = 0;  // how many bytes to gather before scanning again
};

class SheetReader {
public:
    // `scan`: false reads with expat alone.
    SheetReader(SheetInput& input, SharedStrings& shared, const std::vector<NumberFormat>& styles, bool date1904,
                bool scan = true);
    ~SheetReader();

    // The next row and its number in the sheet; false at the end. Throws
    // ImportError on a damaged sheet.
    bool next(ByteRow& out, qint64& number);
    // How many bytes of the XML were read (the furthest point reached).
    std::uint64_t done() const { return furthest_; }
    // Whether the scanner still reads (expat has not taken over).
    bool scanning() const { return scanning_; }

    static constexpr std::size_t kPiece = ScanBuffer::kPiece;

private:
    struct Expat;
    void scanPiece();
    void parsePiece();
    void fallBack();
    std::size_t read(char* into, std::size_t room);

    SheetInput& input_;
    SheetRows rows_;
    SheetScanner<SheetRows> scanner_;
    std::unique_ptr<Expat> expat_;
    ScanBuffer buffer_;
    bool scanning_;
    bool atEnd_ = false;
    std::uint64_t position_ = 0;  // bytes read since the last rewind
    std::uint64_t furthest_ = 0;
    qint64 given_ = 0;     // rows handed out
    qint64 passOver_ = 0;  // rows expat reads again that were handed out before
};

}  // namespace importing
