// The storage of a loaded result: what is appended is what is read back,
// across short copies, steps whose pages are made ready ahead of the writing,
// growth, trimming and exchanges of storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/ResultBuffer.h"

namespace {

using db::detail::ResultBuffer;

constexpr std::size_t kMiB = std::size_t{1} << 20;

enum class Op { Reserve, Append, Clear, Fit, Swap };

struct Step {
    Op op;
    std::size_t amount = 0;  // elements to reserve or bytes to append
};

// Pieces as cells come: mostly short, of every length up to 40, now and then
// a long one.
std::size_t PieceLength(std::size_t i) {
    if (i % 97 == 0) return 5000;
    if (i % 31 == 0) return 200;
    return i % 41;
}

struct Pair {
    ResultBuffer<char> buffer;
    std::string expected;
    std::size_t pieces = 0;

    void Append(std::size_t bytes) {
        static const std::string letters = [] {
            std::string text(5000 + 26, '\0');
            for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + k % 26);
            return text;
        }();
        for (std::size_t done = 0; done < bytes;) {
            const std::size_t length = std::min(PieceLength(pieces), bytes - done);
            const char* piece = letters.data() + pieces % 26;
            buffer.append(piece, length);
            expected.append(piece, length);
            done += length;
            ++pieces;
        }
    }
};

void ExpectSame(const Pair& p, const char* which) {
    ASSERT_EQ(p.buffer.size(), p.expected.size()) << which;
    ASSERT_LE(p.buffer.size(), p.buffer.capacity()) << which;
    if (!p.expected.empty()) {
        ASSERT_EQ(std::string(p.buffer.data(), p.buffer.size()), p.expected) << which;
    }
}

TEST(ResultBuffer, WhatIsAppendedIsReadBack) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"short pieces in a small buffer", {{Op::Append, 4000}, {Op::Fit}, {Op::Append, 3000}}},
        {"reserved large, pages made ready step by step", {{Op::Reserve, 14 * kMiB}, {Op::Append, 12 * kMiB}}},
        {"grows from nothing past the size that is made ready", {{Op::Append, 13 * kMiB + 5}}},
        {"trimmed, then grows again", {{Op::Reserve, 12 * kMiB}, {Op::Append, 9 * kMiB + 3}, {Op::Fit},
                                        {Op::Append, 7 * kMiB}, {Op::Fit}}},
        {"emptied and written again over the kept pages",
         {{Op::Append, 10 * kMiB}, {Op::Clear}, {Op::Append, 12 * kMiB}, {Op::Clear}, {Op::Append, 100}}},
        {"exchanged half-way, both written on",
         {{Op::Reserve, 16 * kMiB}, {Op::Append, 9 * kMiB}, {Op::Swap}, {Op::Append, 9 * kMiB}, {Op::Swap},
          {Op::Append, 3 * kMiB}, {Op::Fit}, {Op::Swap}, {Op::Append, 2 * kMiB}}},
        {"reserved past the size made ready while holding something",
         {{Op::Append, kMiB}, {Op::Reserve, 10 * kMiB}, {Op::Append, 12 * kMiB}}},
        {"emptied by Fit, then used again", {{Op::Append, 9 * kMiB}, {Op::Clear}, {Op::Fit}, {Op::Append, 9 * kMiB}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair a, b;
        b.Append(kMiB);  // the other side of an exchange holds something
        for (const Step& step : c.steps) {
            switch (step.op) {
                case Op::Reserve:
                    a.buffer.Reserve(step.amount);
                    ASSERT_GE(a.buffer.capacity(), step.amount);
                    break;
                case Op::Append:
                    a.Append(step.amount);
                    break;
                case Op::Clear:
                    a.buffer.clear();
                    a.expected.clear();
                    break;
                case Op::Fit:
                    a.buffer.Fit();
                    // The tail past the last page written is given back.
                    EXPECT_LT(a.buffer.MappedBytes(), a.expected.size() + 4096 * 2);
                    break;
                case Op::Swap:
                    a.buffer.Swap(b.buffer);
                    std::swap(a.expected, b.expected);
                    std::swap(a.pieces, b.pieces);
                    break;
            }
            ExpectSame(a, "a");
            ExpectSame(b, "b");
        }
    }
}

TEST(ResultBuffer, ElementsPushedOneByOneAcrossEveryStep) {
    // 3 Mi elements of 4 bytes: past the size whose pages are made ready,
    // grown by doubling from nothing, then trimmed.
    ResultBuffer<std::uint32_t> ends;
    constexpr std::uint32_t kCount = 3u << 20;
    for (std::uint32_t i = 0; i < kCount; ++i) ends.push_back(i * 2654435761u);
    ends.Fit();
    ASSERT_EQ(ends.size(), kCount);
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < kCount; ++i) wrong += ends[i] != i * 2654435761u;
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
