// A sheet's bytes unpacked ahead on a thread of their own: the reader must
// get exactly the bytes, the end and the failure the input gives, in that
// order, after a rewind too, and giving it up half-way must not wait for the
// rest.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "import/ReadAheadInput.h"

namespace {

using importing::ReadAheadInput;

// Bytes handed out a few at a time; reading past `failAt` fails.
class Bytes : public importing::SheetInput {
public:
    Bytes(std::string bytes, std::size_t piece, std::size_t failAt = std::string::npos)
        : bytes_(std::move(bytes)), piece_(piece), failAt_(failAt) {}
    std::size_t read(char* into, std::size_t room) override {
        if (at_ >= failAt_) throw importing::ImportError(QStringLiteral("损坏的文件"));
        const std::size_t n = std::min({room, piece_, bytes_.size() - at_, failAt_ - at_});
        bytes_.copy(into, n, at_);
        at_ += n;
        given += n;
        return n;
    }
    void rewind() override {
        at_ = 0;
        ++rewinds;
    }
    std::atomic<std::size_t> given{0};
    int rewinds = 0;

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t failAt_;
    std::size_t at_ = 0;
};

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Everything read, `room` bytes at a time, and the failure's text if one came.
std::string readAll(importing::SheetInput& input, std::size_t room, QString* failure = nullptr) {
    std::string out;
    std::string buffer(room, '\0');
    try {
        while (const std::size_t n = input.read(buffer.data(), room)) out.append(buffer, 0, n);
    } catch (const importing::ImportError& e) {
        if (failure) *failure = e.message();
    }
    return out;
}

TEST(ReadAheadInput, GivesTheBytesTheEndAndTheFailureInOrder) {
    const std::size_t chunk = ReadAheadInput::kChunk;
    const struct {
        const char* what;
        std::size_t size, piece, room, failAt;
    } table[] = {
        {"empty", 0, 1000, 100, std::string::npos},
        {"less than a chunk", 1000, 333, 97, std::string::npos},
        {"exactly two chunks", 2 * chunk, 16 * 1024, 16 * 1024, std::string::npos},
        {"many chunks in odd pieces, read in odd amounts", 20 * chunk + 17, 4099, 1237, std::string::npos},
        {"reads larger than a chunk", 5 * chunk + 3, 65536, 3 * chunk, std::string::npos},
        {"a failure half-way", 10 * chunk, 5000, 777, 3 * chunk + 5},
        {"a failure at once", 10 * chunk, 5000, 777, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        const std::string bytes = pattern(c.size);
        Bytes input(bytes, c.piece, c.failAt);
        ReadAheadInput ahead(input);
        QString failure;
        const std::string read = readAll(ahead, c.room, &failure);
        EXPECT_EQ(read, bytes.substr(0, std::min(c.size, c.failAt)));
        EXPECT_EQ(failure, c.failAt == std::string::npos ? QString() : QStringLiteral("损坏的文件"));
        // At the end it stays at the end.
        char more[8];
        if (c.failAt == std::string::npos) {
            EXPECT_EQ(ahead.read(more, sizeof more), 0u);
        }
    }
}

TEST(ReadAheadInput, ReadAgainFromTheStartAfterARewind) {
    const std::string bytes = pattern(12 * ReadAheadInput::kChunk + 5);
    Bytes input(bytes, 3000);
    ReadAheadInput ahead(input);
    std::string first(100'000, '\0');
    ASSERT_GT(ahead.read(first.data(), first.size()), 0u);
    ahead.rewind();
    EXPECT_EQ(input.rewinds, 1);
    EXPECT_EQ(readAll(ahead, 4096), bytes);
}

TEST(ReadAheadInput, GivenUpHalfWayTheUnpackingStops) {
    const std::string bytes = pattern(200 * ReadAheadInput::kChunk);
    Bytes input(bytes, 16 * 1024);
    {
        ReadAheadInput ahead(input);
        char some[100];
        ASSERT_EQ(ahead.read(some, sizeof some), sizeof some);
    }
    EXPECT_LT(input.given.load(), 20 * ReadAheadInput::kChunk) << "the unpacking went on after the reader was gone";
}

}  // namespace
