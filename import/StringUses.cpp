#include "import/StringUses.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "import/SheetReader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace importing {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
// What a cell's tag may hold between its type and its end, and a use kept
// over for the next piece at most: a longer one is not counted.
constexpr std::size_t kLongestTag = 512;
constexpr std::string_view kType = "t=\"s\"";
constexpr std::string_view kValue = "<v>";

// Where the next `t="s"` begins in data[from, size), or size.
std::size_t findType(const char* data, std::size_t from, std::size_t size) {
    std::size_t i = std::max<std::size_t>(from, 2);
#if defined(__SSE2__)
    // The quotes around the "s", sixteen places at a time.
    const __m128i quote = _mm_set1_epi8('"'), s = _mm_set1_epi8('s');
    for (; i + 2 + 16 <= size; i += 16) {
        const auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k)); };
        const __m128i hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(i), quote), _mm_cmpeq_epi8(at(i + 1), s)),
                                           _mm_cmpeq_epi8(at(i + 2), quote));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
            const std::size_t q = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (data[q - 2] == 't' && data[q - 1] == '=') return q - 2;
        }
    }
#endif
    for (; i + 3 <= size; ++i) {
        if (data[i] == '"' && data[i + 1] == 's' && data[i + 2] == '"' && data[i - 2] == 't' && data[i - 1] == '=')
            return i - 2;
    }
    return size;
}

enum class Use { Counted, NotAUse, CutOff };

// Reads the use whose type begins at `at`: the rest of the tag, then
// "<v>", digits and "<". `next` is where reading goes on; CutOff: the
// bytes end before the use does.
Use readUse(const char* data, std::size_t at, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& uses,
            std::size_t& next) {
    std::size_t i = at + kType.size();
    next = i;
    const std::size_t tagLimit = std::min(size, i + kLongestTag);
    while (i < tagLimit && data[i] != '>' && data[i] != '<') ++i;
    if (i == tagLimit) return tagLimit == size ? Use::CutOff : Use::NotAUse;
    if (data[i] == '<' || data[i - 1] == '/') return Use::NotAUse;  // no tag end, or an empty cell
    ++i;
    if (size - i < kValue.size() + 1) return Use::CutOff;
    if (std::memcmp(data + i, kValue.data(), kValue.size()) != 0) return Use::NotAUse;
    i += kValue.size();
    std::uint64_t number = 0;
    const std::size_t digits = i;
    for (; i < size && data[i] >= '0' && data[i] <= '9' && i - digits < 19; ++i) number = number * 10 + (data[i] - '0');
    if (i == size) return Use::CutOff;
    next = i;
    if (i == digits || data[i] != '<') return Use::NotAUse;
    if (number < uses.size()) {
        if (uses[number] != kManyUses) ++uses[number];
    } else if (number < limit) {
        // Sized as far as the sheet's numbers reach, not as far as the table could.
        if (number >= uses.capacity())
            uses.reserve(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(number + 1, 2 * uses.capacity())));
        uses.resize(number + 1, 0);
        uses[number] = 1;
    }
    return Use::Counted;
}

}  // namespace

std::vector<std::uint8_t> countStringUses(SheetInput& sheet, std::size_t strings) {
    std::vector<std::uint8_t> uses;
    std::vector<char> buffer(kPiece + kLongestTag);
    std::size_t kept = 0;  // bytes carried over at the start of the buffer
    for (;;) {
        const std::size_t n = sheet.read(buffer.data() + kept, kPiece);
        const std::size_t size = kept + n;
        const char* data = buffer.data();
        // Where the next piece starts: the last few bytes, in which a type
        // may begin, or a use cut off by the piece's end.
        std::size_t carry = size > kType.size() - 1 ? size - (kType.size() - 1) : 0;
        for (std::size_t at = 0;;) {
            at = findType(data, at, size);
            if (at == size) break;
            std::size_t next = at;
            const Use use = readUse(data, at, size, strings, uses, next);
            if (use == Use::CutOff && n != 0 && size - at <= kLongestTag) {
                carry = at;
                break;
            }
            at = next;
            carry = std::max(carry, std::min(next, size));
        }
        if (n == 0) break;
        kept = size - carry;
        std::memmove(buffer.data(), data + carry, kept);
    }
    return uses;
}

}  // namespace importing
