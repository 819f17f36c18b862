/*
 * Reads worksheet and shared-string XML in chunks and turns it into started, text and ended calls
 * on an `Elements` object. `scan` looks at the next byte and sends each piece to one reader:
 * `declaration`, `text`, `endTag`, or, for start tags below the root, the shortcuts `cell` and
 * `item`, with `startTag` behind them. The readers take the position by reference and move it past
 * what is finished, so a piece cut off can be offered again with more bytes. `phase_` and the
 * stack of open names in `names_` and `nameEnds_` carry over between calls, which must therefore
 * supply the document in order.
 */
#include "import/SheetScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "import/StringItems.h"
#include "import/SheetRows.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace importing {

namespace {

// What a byte is to the scanner.
enum Kind : std::uint8_t {
    kPlain,      // printable ASCII that needs nothing
    kBlank,      // tab, line feed
    kOpen,       // <
    kAmpersand,  // &
    kBracket,    // ]
    kQuote,      // " '
    kReturn,     // carriage return
    kForbidden,  // other controls, DEL
    kHigh,       // part of a multi-byte character
};

// Tab, line feed and carriage return are tested before the control range below 0x20, which would
// otherwise claim them as forbidden.
constexpr std::array<std::uint8_t, 256> kinds() {
    std::array<std::uint8_t, 256> k{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80) k[c] = kHigh;
        else if (c == '\t' || c == '\n') k[c] = kBlank;
        else if (c == '\r') k[c] = kReturn;
        else if (c < 0x20 || c == 0x7F) k[c] = kForbidden;
        else if (c == '<') k[c] = kOpen;
        else if (c == '&') k[c] = kAmpersand;
        else if (c == ']') k[c] = kBracket;
        else if (c == '"' || c == '\'') k[c] = kQuote;
        else k[c] = kPlain;
    }
    return k;
}
constexpr std::array<std::uint8_t, 256> kKind = kinds();

// Bytes that need nothing in text.
constexpr std::array<bool, 256> plainInText() {
    // Quotes count as plain here because they have no meaning between tags; "]" does not, since it
    // may begin "]]>".
    std::array<bool, 256> a{};
    for (int c = 0; c < 256; ++c) a[c] = kKind[c] == kPlain || kKind[c] == kQuote || kKind[c] == kBlank;
    return a;
}
constexpr std::array<bool, 256> kPlainText = plainInText();
// Bytes of names.
constexpr std::array<bool, 256> names(bool start) {
    // With `start` false the table also admits digits, "-" and "."; the colon is in neither table,
    // so `readName` handles prefixes itself.
    std::array<bool, 256> a{};
    for (int c = 0; c < 256; ++c)
        a[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               (!start && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    return a;
}
constexpr std::array<bool, 256> kNameStart = names(true);
constexpr std::array<bool, 256> kNameChar = names(false);

// The cast matters where char is signed: the byte 0xE4 would otherwise become a negative index
// into the table.
inline std::uint8_t kindOf(char c) { return kKind[static_cast<unsigned char>(c)]; }

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isNameStart(char c) { return kNameStart[static_cast<unsigned char>(c)]; }
inline bool isNameChar(char c) { return kNameChar[static_cast<unsigned char>(c)]; }

// The length of the character starting at `p`, a multi-byte UTF-8 sequence:
// 0 when it is malformed or a character this reader leaves to the general
// parser (C1 controls, U+FFFE, U+FFFF); -1 when it is cut off at `end`.
int characterLength(const char* p, const char* end) {
    const auto* q = reinterpret_cast<const unsigned char*>(p);
    // The first byte fixes the length, and the allowed range of the second byte is narrowed where
    // the full range would let in overlong forms, surrogates or values past U+10FFFF.
    const unsigned char c = q[0];
    const auto avail = end - p;
    // Reads without a bounds check, so each branch compares `avail` with the full length first.
    const auto follows = [&](int i, unsigned char low, unsigned char high) { return q[i] >= low && q[i] <= high; };
    // 0x80 to 0xBF are continuation bytes that cannot start a character, and 0xC0 and 0xC1 could
    // only start overlong forms of ASCII.
    if (c < 0xC2) return 0;
    if (c < 0xE0) {
        if (avail < 2) return -1;
        if (!follows(1, 0x80, 0xBF)) return 0;
        // C2 80 to C2 9F are U+0080 to U+009F, the C1 controls; C2 A0 is the first pair accepted.
        return c == 0xC2 && q[1] < 0xA0 ? 0 : 2;
    }
    if (c < 0xF0) {
        if (avail < 3) return -1;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
        // surrogate, U+D800 to U+DFFF.
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        if (!follows(1, low, high) || !follows(2, 0x80, 0xBF)) return 0;
        // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
        if (c == 0xEF && q[1] == 0xBF && q[2] >= 0xBE) return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (avail < 4) return -1;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        if (!follows(1, low, high) || !follows(2, 0x80, 0xBF) || !follows(3, 0x80, 0xBF)) return 0;
        return 4;
    }
    return 0;
}

// Does no checking of its own: `reference` calls it only after `isXmlCharacter` has ruled out
// surrogates and values past U+10FFFF. For example U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the
// middle six bits are 02 and the last six are 2C.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Judges characters written as numeric references. It is wider than the check on raw bytes: a
// reference to a carriage return or a C1 control passes here, though `characterLength` refuses the
// raw C1 bytes.
bool isXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Where the bytes from `q` stop being plain: the first that is not printable
// ASCII or is one of `a`, `b`, `c` (or `end`).
inline const char* plainRun(const char* q, const char* end, char a, char b, char c) {
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    const __m128i first = _mm_set1_epi8(a), second = _mm_set1_epi8(b), third = _mm_set1_epi8(c);
    // A block is loaded only while 16 whole bytes remain, so nothing past `end` is read; the byte
    // loop below finishes the tail.
    while (end - q >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // Signed: the bytes from 0x80 on are below 0x20 too.
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(v, low), _mm_cmpeq_epi8(v, del)),
            _mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_or_si128(_mm_cmpeq_epi8(v, second), _mm_cmpeq_epi8(v, third))));
        const int mask = _mm_movemask_epi8(special);
        // Bit i of the mask stands for byte i, so the lowest set bit is the first special byte:
        // with hits at 5 and 9 the mask is 0x220 and the count of trailing zeros is 5.
        if (mask != 0) return q + __builtin_ctz(static_cast<unsigned>(mask));
        q += 16;
    }
#endif
    while (q != end) {
        const auto u = static_cast<unsigned char>(*q);
        // Must stop on the same bytes as the block test above, or the result would depend on how
        // far a byte lies from `end`.
        if (u < 0x20 || u >= 0x7F || *q == a || *q == b || *q == c) break;
        ++q;
    }
    return q;
}

// Short means the input ended before the name could be judged, so the same bytes must be read
// again with more behind them; Bad is final.
enum class NameEnd { Done, Short, Bad };

// A name of ASCII letters, digits, "_-." with at most one prefix; `p` moves
// past it, `local` is the name without its prefix. White space or one of
// `a`, `b` must follow it.
[[gnu::always_inline]] inline NameEnd readName(const char*& p, const char* end, std::string_view& name, std::string_view& local, char a, char b) {
    const char* q = p;
    const char* from = p;
    bool prefixed = false;
    for (;;) {
        // Even a complete-looking name is Short at `end`, because the next chunk may go on with
        // it.
        if (q == end) return NameEnd::Short;
        // Checked again after a prefix, so "a:" followed by ">" is Bad rather than a name with an
        // empty local part.
        if (!isNameStart(*q)) return NameEnd::Bad;
        ++q;
        while (q != end && isNameChar(*q)) ++q;
        if (q == end) return NameEnd::Short;
        // A second colon leaves the loop and then fails the test of the following byte, which is
        // how "a:b:c" is refused. For "xml:space", `name` is the whole and `local` is "space".
        if (*q != ':' || prefixed) break;
        prefixed = true;
        from = ++q;
    }
    if (!isSpace(*q) && *q != a && *q != b) return NameEnd::Bad;
    // Both views point into the input, and `p` moves only here, so Short and Bad leave the
    // caller's position alone.
    name = std::string_view(p, static_cast<std::size_t>(q - p));
    local = std::string_view(from, static_cast<std::size_t>(q - from));
    p = q;
    return NameEnd::Done;
}

}  // namespace

// Loops over whole pieces until the input is used up, one is cut off or one is refused. On Short,
// `p` still marks where the unfinished piece begins, and that becomes `consumed`. Calls already
// made on `elements_` are not taken back by GiveUp, so their results cannot be kept then.
template <class Elements>
typename SheetScanner<Elements>::Result SheetScanner<Elements>::scan(const char* data, std::size_t size, bool last, std::size_t& consumed) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        Step step;
        if (*p != '<') {
            if (phase_ == Phase::Root) {
                step = text(p, end, last);
            } else {
                // Outside the document's element only white space.
                phase_ = phase_ == Phase::Start ? Phase::Prolog : phase_;
                // A leading blank has already moved Start to Prolog, so an XML declaration is
                // accepted only as the very first bytes; in Epilog the phase stays as it is.
                if (!isSpace(*p)) return Result::GiveUp;
                ++p;
                continue;
            }
        } else if (end - p < 2) {
            step = Step::Short;
        } else if (p[1] == '/') {
            step = endTag(p, end);
        } else if (p[1] == '?') {
            step = phase_ == Phase::Start ? declaration(p, end) : Step::Bad;
        } else if (p[1] == '!') {
            step = Step::Bad;  // comments, CDATA, a document type
        } else {
            // The shortcuts are tried only inside an open element, so they need not touch `phase_`
            // or the name stack. The letter is just a cheap filter: "<cols" or "<sheetData" also
            // get here, come back as Other and go on to `startTag`.
            step = nameEnds_.empty() ? Step::Other
                   : p[1] == 'c'     ? cell(p, end)
                   : p[1] == 's'     ? item(p, end)
                                     : Step::Other;
            if (step == Step::Other) step = startTag(p, end);
        }
        if (step == Step::Bad) return Result::GiveUp;
        if (step == Step::Short) break;
    }
    consumed = static_cast<std::size_t>(p - data);
    // With no more bytes to come, a leftover piece or an unclosed root element means failure, and
    // so does an empty document, since only closing the root sets Epilog.
    if (last) return p == end && phase_ == Phase::Epilog ? Result::End : Result::GiveUp;
    // Bounds what the caller has to keep and offer again; without it an unending tag would be
    // rescanned with each chunk.
    if (static_cast<std::size_t>(end - p) > kLongest) return Result::GiveUp;
    return Result::More;
}

// Works on the bytes before "?>" with a cursor `i`, and accepts version, then optional encoding,
// then optional standalone, in that order. Nothing is handed to `elements_`.
template <class Elements>
typename SheetScanner<Elements>::Step SheetScanner<Elements>::declaration(const char*& p, const char* end) {
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    const std::size_t close = rest.find("?>");
    if (close == std::string_view::npos) return rest.size() > kLongest ? Step::Bad : Step::Short;
    const std::string_view whole = rest.substr(0, close);
    std::size_t i = 0;
    const auto spaces = [&] {
        const std::size_t from = i;
        while (i < whole.size() && isSpace(whole[i])) ++i;
        return i > from;
    };
    const auto literal = [&](std::string_view text) {
        // Near the end `substr` gives a shorter piece, which compares unequal, so this cannot run
        // past `whole`.
        if (whole.substr(i, text.size()) != text) return false;
        i += text.size();
        return true;
    };
    // ` name = "value"` with the value one of `allowed` (letters compared
    // without case when `anyCase`).
    const auto pseudoAttribute = [&](std::string_view name, std::initializer_list<std::string_view> allowed,
                                     bool anyCase) {
        const std::size_t from = i;
        if (!spaces() || !literal(name)) {
            // The cursor goes back only when the attribute is absent. Once its name has matched, a
            // failure leaves `i` moved, and callers tell "missing" from "malformed" by that: with
            // standalone straight after version, the encoding attempt restores `i` and reading
            // goes on.
            i = from;
            return false;
        }
        spaces();
        if (!literal("=")) return false;
        spaces();
        if (i >= whole.size() || (whole[i] != '"' && whole[i] != '\'')) return false;
        const char quote = whole[i++];
        const std::size_t closing = whole.find(quote, i);
        if (closing == std::string_view::npos) return false;
        const std::string_view value = whole.substr(i, closing - i);
        i = closing + 1;
        for (const std::string_view a : allowed) {
            if (value.size() != a.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < a.size() && same; ++k) {
                // Raises only the value's letters, so entries of `allowed` used with `anyCase`
                // must be in capitals: "utf-8" becomes "UTF-8" and matches.
                const char v = anyCase && value[k] >= 'a' && value[k] <= 'z' ? static_cast<char>(value[k] - 32) : value[k];
                same = v == a[k];
            }
            if (same) return true;
        }
        return false;
    };
    if (!literal("<?xml") || !pseudoAttribute("version", {"1.0"}, false)) return Step::Bad;
    std::size_t before = i;
    if (!pseudoAttribute("encoding", {"UTF-8"}, true)) {
        if (i != before) return Step::Bad;
    }
    before = i;
    if (!pseudoAttribute("standalone", {"yes", "no"}, false)) {
        if (i != before) return Step::Bad;
    }
    spaces();
    // Anything left over, such as an unknown or out-of-order attribute, refuses the declaration.
    if (i != whole.size()) return Step::Bad;
    p += close + 2;
    phase_ = Phase::Prolog;
    return Step::Done;
}

namespace {

inline bool startsWith(const char* p, const char* end, std::string_view literal) {
    return static_cast<std::size_t>(end - p) >= literal.size() && std::memcmp(p, literal.data(), literal.size()) == 0;
}

// Where plain text from `q` ends: at "<" (returned), or nullptr when it holds
// anything but printable ASCII, tabs, line feeds and well-formed characters
// this reader takes, or is cut off at `end`.
inline const char* plainText(const char* q, const char* end) {
    for (;;) {
        q = plainRun(q, end, '<', '&', ']');
        // Reaching `end` fails as well, because the closing tag the shortcuts need is not there
        // yet.
        if (q == end) return nullptr;
        const std::uint8_t kind = kindOf(*q);
        if (kind == kOpen) return q;
        if (kind == kBlank) {
            ++q;
        } else if (kind == kHigh) {
            do {
                // Most characters of a Chinese sheet: three bytes, E1-EC or EE then two continuations.
                const auto* u = reinterpret_cast<const unsigned char*>(q);
                // These lead bytes allow the full continuation range, so two mask tests suffice.
                // E0, ED and EF have exceptions and go to `characterLength`. For example E4 B8 AD
                // passes here as one character.
                if (end - q >= 3 && ((u[0] >= 0xE1 && u[0] <= 0xEC) || u[0] == 0xEE) && (u[1] & 0xC0) == 0x80 &&
                    (u[2] & 0xC0) == 0x80) {
                    q += 3;
                    // In a do-while loop this jumps to the condition, so `end` and the next byte's
                    // kind are still checked.
                    continue;
                }
                const int length = characterLength(q, end);
                // Malformed and cut-off characters are treated alike: the shortcut steps aside and
                // the element-by-element path tells them apart.
                if (length <= 0) return nullptr;
                q += length;
            } while (q != end && kindOf(*q) == kHigh);
        } else {
            return nullptr;  // an entity, "]", a carriage return, a control
        }
    }
}

// The attributes of an element that has none.
std::optional<std::string_view> noAttribute(std::string_view) { return std::nullopt; }

// The attributes of a <t>: xml:space="preserve" or none.
struct TextAttributes {
    bool preserve;
    std::optional<std::string_view> operator()(std::string_view wanted) const {
        // Answers to the name without its prefix, as the lookup in `startTag` does.
        if (preserve && wanted == "space") return std::string_view("preserve");
        return std::nullopt;
    }
};

// "<t>" or "<t xml:space="preserve">" at `q`: `q` moves past it.
inline bool textStart(const char*& q, const char* end, bool& preserve) {
    preserve = false;
    // Only these two exact spellings match; single quotes or extra spaces return false and leave
    // the element to `startTag`.
    if (startsWith(q, end, "<t>")) {
        q += 3;
        return true;
    }
    if (startsWith(q, end, "<t xml:space=\"preserve\">")) {
        q += 24;
        preserve = true;
        return true;
    }
    return false;
}

}  // namespace

// A whole cell of the shapes spreadsheet programs write most, read at once:
// <c A/>, <c A></c>, <c A><v>T</v></c> and <c A><is><t>T</t></is></c> (the
// <t> with xml:space="preserve" too), where A are attributes of lower-case
// letters with double-quoted printable ASCII values and T is text without
// entities, "]" or carriage returns. What it reads goes to `elements_` just
// as reading it element by element would hand it over; anything else, or a
// cell cut off, is left to that (Other), with nothing handed over.
template <class Elements>
typename SheetScanner<Elements>::Step SheetScanner<Elements>::cell(const char*& p, const char* end) {
    // Requiring a space, ">" or "/" after "<c" keeps out longer names. The depth test covers the
    // deepest shape, where <is> and <t> open inside the cell: near the limit of 1000 open
    // elements, `startTag` decides instead.
    if (end - p < 3 || (p[2] != ' ' && p[2] != '>' && p[2] != '/') || nameEnds_.size() + 2 >= 1000)
        return Step::Other;
    // Left unset until used: clearing them costs more than reading the cell.
    const char* names[4];
    const char* values[4];
    std::uint32_t nameLengths[4], valueLengths[4];
    int count = 0;
    // A cell's own attributes, its place, type and style, as found.
    std::optional<std::string_view> cellAttributes[3];
    const char* q = p + 2;
    bool empty = false;
    for (;;) {
        if (q == end) return Step::Other;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (end - q < 2 || q[1] != '>') return Step::Other;
            q += 2;
            empty = true;
            break;
        }
        // Exactly one space must precede each attribute, and a fifth attribute does not fit the
        // arrays; either way the cell is read the longer way.
        if (*q != ' ' || count == 4) return Step::Other;
        const char* const name = ++q;
        while (q != end && *q >= 'a' && *q <= 'z') ++q;
        if (q == name || end - q < 2 || q[0] != '=' || q[1] != '"') return Step::Other;
        const auto nameLength = static_cast<std::uint32_t>(q - name);
        const char* const value = q += 2;
        // Stops at the first byte that is not printable ASCII too, so an accepted value has no
        // entity, tab or multi-byte character and can be handed over as it stands.
        q = plainRun(q, end, '"', '<', '&');
        if (q == end || *q != '"') return Step::Other;
        for (int i = 0; i < count; ++i) {
            // A repeated name goes to `startTag`, which refuses it.
            if (nameLengths[i] == nameLength && std::memcmp(names[i], name, nameLength) == 0) return Step::Other;
        }
        if (nameLength == 1) {
            const int known = *name == 'r' ? 0 : *name == 't' ? 1 : *name == 's' ? 2 : -1;
            if (known >= 0) cellAttributes[known] = std::string_view(value, static_cast<std::size_t>(q - value));
        }
        names[count] = name;
        nameLengths[count] = nameLength;
        values[count] = value;
        valueLengths[count] = static_cast<std::uint32_t>(q - value);
        ++count;
        ++q;
    }
    enum class Content { None, Value, Inline } content = Content::None;
    bool preserve = false;
    std::string_view text;
    if (!empty) {
        if (startsWith(q, end, "<v>")) {
            content = Content::Value;
            q += 3;
        } else if (startsWith(q, end, "<is>")) {
            q += 4;
            if (!textStart(q, end, preserve)) return Step::Other;
            content = Content::Inline;
        }
        if (content != Content::None) {
            const char* const from = q;
            q = plainText(q, end);
            if (q == nullptr) return Step::Other;
            text = std::string_view(from, static_cast<std::size_t>(q - from));
        }
        const auto close = [&](std::string_view closing) {
            if (!startsWith(q, end, closing)) return false;
            q += closing.size();
            return true;
        };
        // The closing tags must follow with no white space between them; `plainText` has stopped
        // at "<", so `q` is where they should begin.
        const bool closed = content == Content::Value    ? close("</v></c>")
                            : content == Content::Inline ? close("</t></is></c>")
                                                         : close("</c>");
        if (!closed) return Step::Other;
    }
    // The last point at which the cell can be left to `startTag`. From here on `elements_` is
    // called, and returning Other would hand the same cell over twice.
    if (static_cast<std::size_t>(q - p) > kLongest) return Step::Other;

    // Stands in for the lookup `startTag` passes. One-letter names are answered from the slots
    // where they have one; other names are searched among those found.
    const auto attribute = [&](std::string_view wanted) -> std::optional<std::string_view> {
        if (wanted.size() == 1) {
            if (wanted[0] == 'r') return cellAttributes[0];
            if (wanted[0] == 't') return cellAttributes[1];
            if (wanted[0] == 's') return cellAttributes[2];
        }
        for (int i = 0; i < count; ++i) {
            if (nameLengths[i] == wanted.size() && std::equal(wanted.begin(), wanted.end(), names[i]))
                return std::string_view(values[i], valueLengths[i]);
        }
        return std::nullopt;
    };
    // The branch is compiled only for an `Elements` type that has `wholeCell`; `takesWholeCell`
    // then decides at run time, cell by cell, and otherwise the separate calls below are made.
    if constexpr (requires { elements_.wholeCell(attribute, Elements::CellContent::None, text); }) {
        if (elements_.takesWholeCell()) {
            using Kind = typename Elements::CellContent;
            const Kind kind = content == Content::Value    ? Kind::Value
                              : content == Content::Inline ? Kind::Inline
                                                           : Kind::None;
            if (!elements_.wholeCell(attribute, kind, text)) return Step::Bad;
            p = q;
            return Step::Done;
        }
    }
    // The calls come in document order, and empty text makes none, just as "<v></v>" read tag by
    // tag would reach `endTag` without passing through `text`.
    elements_.started("c", attribute);
    if (content == Content::Value) {
        elements_.started("v", noAttribute);
        if (!text.empty()) elements_.text(text);
        if (!elements_.ended("v")) return Step::Bad;
    } else if (content == Content::Inline) {
        elements_.started("is", noAttribute);
        elements_.started("t", TextAttributes{preserve});
        if (!text.empty()) elements_.text(text);
        if (!elements_.ended("t") || !elements_.ended("is")) return Step::Bad;
    }
    if (!elements_.ended("c")) return Step::Bad;
    p = q;
    return Step::Done;
}

// A whole shared string of the plain shape, <si><t>T</t></si> (the <t> with
// xml:space="preserve" too), T as in a cell; else Other, nothing handed over.
template <class Elements>
typename SheetScanner<Elements>::Step SheetScanner<Elements>::item(const char*& p, const char* end) {
    // As in `cell`, strings near the depth limit are left to `startTag`, which does the exact
    // count.
    if (!startsWith(p, end, "<si>") || nameEnds_.size() + 2 >= 1000) return Step::Other;
    const char* q = p + 4;
    bool preserve = false;
    if (!textStart(q, end, preserve)) return Step::Other;
    const char* const from = q;
    q = plainText(q, end);
    if (q == nullptr || !startsWith(q, end, "</t></si>")) return Step::Other;
    const std::string_view text(from, static_cast<std::size_t>(q - from));
    // Nine is the length of "</t></si>".
    q += 9;
    if (static_cast<std::size_t>(q - p) > kLongest) return Step::Other;
    elements_.started("si", noAttribute);
    elements_.started("t", TextAttributes{preserve});
    if (!text.empty()) elements_.text(text);
    if (!elements_.ended("t") || !elements_.ended("si")) return Step::Bad;
    p = q;
    return Step::Done;
}

// Reads the whole tag into `attributes_` before changing any lasting state or calling `elements_`.
// A tag cut off anywhere therefore returns Short and is read again from its "<" without side
// effects.
template <class Elements>
typename SheetScanner<Elements>::Step SheetScanner<Elements>::startTag(const char*& p, const char* end) {
    // The root element has closed, and a document has only one.
    if (phase_ == Phase::Epilog) return Step::Bad;
    const char* q = p + 1;
    std::string_view name, local;
    switch (readName(q, end, name, local, '/', '>')) {
        case NameEnd::Short: return Step::Short;
        case NameEnd::Bad: return Step::Bad;
        case NameEnd::Done: break;
    }
    attributes_.clear();
    bool empty = false;
    for (;;) {
        bool space = false;
        while (q != end && isSpace(*q)) {
            ++q;
            space = true;
        }
        if (q == end) return Step::Short;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end) return Step::Short;
            if (q[1] != '>') return Step::Bad;
            q += 2;
            empty = true;
            break;
        }
        // Attributes must be separated, so a="1"b="2" is refused, while "/" or ">" may follow a
        // value directly.
        if (!space) return Step::Bad;
        Attribute attribute;
        switch (readName(q, end, attribute.name, attribute.local, '=', '=')) {
            case NameEnd::Short: return Step::Short;
            case NameEnd::Bad: return Step::Bad;
            case NameEnd::Done: break;
        }
        while (q != end && isSpace(*q)) ++q;
        if (q == end) return Step::Short;
        if (*q != '=') return Step::Bad;
        ++q;
        while (q != end && isSpace(*q)) ++q;
        if (q == end) return Step::Short;
        if (*q != '"' && *q != '\'') return Step::Bad;
        const char quote = *q++;
        const char* const from = q;
        attribute.plain = true;
        for (;;) {
            q = plainRun(q, end, quote, '<', '&');
            if (q == end || *q == quote) break;
            switch (kindOf(*q)) {
                case kPlain:
                case kBracket:
                case kQuote:
                    ++q;
                    break;
                case kBlank:
                    // A tab or line feed must be turned into a space, so the raw bytes cannot be
                    // handed over and `value` has to build the result.
                    attribute.plain = false;
                    ++q;
                    break;
                case kAmpersand: {
                    // Called here to check the reference and step over it; the character itself is
                    // dropped. Decoding is repeated in `value` only for attributes that are asked
                    // for.
                    const Step step = reference(q, end, entity_);
                    if (step != Step::Done) return step;
                    attribute.plain = false;
                    break;
                }
                case kHigh: {
                    const int length = characterLength(q, end);
                    if (length < 0) return Step::Short;
                    if (length == 0) return Step::Bad;
                    q += length;
                    break;
                }
                default:  // <, a carriage return, a control
                    return Step::Bad;
            }
        }
        if (q == end) return Step::Short;
        attribute.raw = std::string_view(from, static_cast<std::size_t>(q - from));
        ++q;
        for (const Attribute& other : attributes_) {
            // Compares full names, so the same local name under two different prefixes is allowed.
            if (other.name == attribute.name) return Step::Bad;
        }
        attributes_.push_back(attribute);
    }

    if (static_cast<std::size_t>(q - p) > kLongest) return Step::Bad;
    // The whole tag is read: now it counts.
    if (nameEnds_.size() >= 1000) return Step::Bad;
    phase_ = Phase::Root;
    int decodes = 0;
    // The views given out point into the input or into `decoded_` and are overwritten by later
    // reading, so they hold only for the duration of the call.
    elements_.started(name, [&](std::string_view wanted) -> std::optional<std::string_view> {
        for (const Attribute& attribute : attributes_) {
            // Matches without the prefix and takes the first in document order.
            if (attribute.local != wanted) continue;
            if (attribute.plain) return attribute.raw;
            // Three buffers are used in turn, so a fourth decoded value within one tag overwrites
            // the first; plain values take no buffer.
            std::string& out = decoded_[decodes++ % 3];
            // The result can be ignored because each reference in the value was already checked
            // while the tag was read.
            value(attribute, out);
            return std::string_view(out);
        }
        return std::nullopt;
    });
    if (empty) {
        // An empty element gets its end call at once and is not put on the stack, so an empty root
        // has to set Epilog itself.
        if (!elements_.ended(name)) return Step::Bad;
        if (nameEnds_.empty()) phase_ = Phase::Epilog;
    } else {
        // The name is copied because the input may be gone by the time its end tag arrives. With
        // worksheet, sheetData and row open, `nameEnds_` is 9, 18, 21.
        names_.append(name);
        nameEnds_.push_back(static_cast<std::uint32_t>(names_.size()));
    }
    p = q;
    return Step::Done;
}

template <class Elements>
typename SheetScanner<Elements>::Step SheetScanner<Elements>::endTag(const char*& p, const char* end) {
    // The name must be the open element's, white space or ">" after it.
    if (nameEnds_.empty()) return Step::Bad;
    // The last name begins where the one before it ends: with ends 9, 18, 21 it starts at 18 and
    // is "row".
    const std::uint32_t from = nameEnds_.size() > 1 ? nameEnds_[nameEnds_.size() - 2] : 0;
    const std::string_view name = std::string_view(names_).substr(from);
    const char* q = p + 2;
    const auto available = static_cast<std::size_t>(end - q);
    // Needs at least one byte beyond the name. With fewer, a matching beginning waits for more
    // input, and a differing one is refused at once.
    if (available <= name.size())
        return name.substr(0, available) == std::string_view(q, available) ? Step::Short : Step::Bad;
    if (std::memcmp(q, name.data(), name.size()) != 0) return Step::Bad;
    q += name.size();
    while (q != end && isSpace(*q)) ++q;
    if (q == end) return Step::Short;
    // Also catches a longer name: "</rows>" against an open "row" stops at "s".
    if (*q != '>') return Step::Bad;
    // `name` is a view into `names_`, so the call must come before the resize that cuts the name
    // off.
    if (!elements_.ended(name)) return Step::Bad;
    names_.resize(from);
    nameEnds_.pop_back();
    if (nameEnds_.empty()) phase_ = Phase::Epilog;
    p = q + 1;
    return Step::Done;
}

// Hands text over in pieces, split at entities and at chunk ends, so the receiver has to join
// them: "a&amp;b" arrives as "a", "&", "b". `run` marks the first byte not yet handed over.
template <class Elements>
typename SheetScanner<Elements>::Step SheetScanner<Elements>::text(const char*& p, const char* end, bool last) {
    const char* run = p;
    const char* q = p;
    const auto flush = [&] {
        if (q != run) elements_.text(std::string_view(run, static_cast<std::size_t>(q - run)));
    };
    const auto cut = [&] {
        // What precedes the cut-off piece is handed over now and counted as consumed; only the
        // unfinished bytes are offered again.
        flush();
        p = q;
        return Step::Short;
    };
    while (q != end) {
        q = plainRun(q, end, '<', '&', ']');
        if (q == end) break;
        if (kPlainText[static_cast<unsigned char>(*q)]) {
            ++q;
            continue;
        }
        switch (kindOf(*q)) {
            case kOpen:
                flush();
                p = q;
                return Step::Done;
            case kBracket:
                // "]]>" may not stand in text.
                if (end - q < 3) {
                    // One or two bytes cannot show whether this is "]]>", so the bracket waits for
                    // the next chunk.
                    if (!last) return cut();
                } else if (q[1] == ']' && q[2] == '>') {
                    return Step::Bad;
                }
                // Moves one byte only, so that "]]]>" is still caught at its second bracket.
                ++q;
                continue;
            case kReturn:
                // Text that is kept would read as a line feed here.
                if (elements_.capturing()) return Step::Bad;
                ++q;
                continue;
            case kAmpersand: {
                // The decoded character does not stand in the input, so the text before it has to
                // go out first to keep the order.
                flush();
                const Step step = reference(q, end, entity_);
                if (step == Step::Short) {
                    // The text up to here has already gone out; without this, `cut` would flush it
                    // a second time.
                    run = q;
                    return cut();
                }
                if (step == Step::Bad) return Step::Bad;
                elements_.text(entity_);
                run = q;
                continue;
            }
            case kHigh: {
                const int length = characterLength(q, end);
                if (length < 0) return cut();
                if (length == 0) return Step::Bad;
                q += length;
                continue;
            }
            default:
                return Step::Bad;
        }
    }
    flush();
    p = q;
    return Step::Done;
}

// Reads one reference with `p` on its "&" and moves `p` past the ";" only on Done. `out` then
// holds just that character; earlier contents are cleared.
template <class Elements>
typename SheetScanner<Elements>::Step SheetScanner<Elements>::reference(const char*& p, const char* end, std::string& out) {
    const char* q = p + 1;
    out.clear();
    if (q == end) return Step::Short;
    if (*q == '#') {
        ++q;
        if (q == end) return Step::Short;
        const bool hex = *q == 'x';
        if (hex) ++q;
        char32_t code = 0;
        int digits = 0;
        for (;; ++q) {
            if (q == end) return Step::Short;
            const char c = *q;
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else break;
            // Eight digits fit in 32 bits in either base, at most 0xFFFFFFFF, so `code` cannot
            // wrap round into a valid value. Leading zeros count towards the eight.
            if (++digits > 8) return Step::Bad;
            code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        // Refuses references without digits too. For "&#65;" the code goes from 6 to 65 and gives
        // "A".
        if (*q != ';' || digits == 0 || !isXmlCharacter(code)) return Step::Bad;
        appendUtf8(code, out);
        p = q + 1;
        return Step::Done;
    }
    // The semicolon is part of each entry, so "&amp" followed by another character does not match.
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    const std::string_view rest(q, static_cast<std::size_t>(end - q));
    for (const auto& [name, c] : kNamed) {
        if (rest.substr(0, name.size()) == name) {
            out += c;
            p = q + name.size();
            return Step::Done;
        }
        // Cut off inside what may still become this name.
        if (rest.size() < name.size() && name.substr(0, rest.size()) == rest) return Step::Short;
    }
    return Step::Bad;
}

// Builds the value of an attribute that is not plain, as `startTag` recorded it; `out` is cleared
// first because its buffer is reused.
template <class Elements>
bool SheetScanner<Elements>::value(const Attribute& attribute, std::string& out) {
    out.clear();
    const char* q = attribute.raw.data();
    const char* const end = q + attribute.raw.size();
    while (q != end) {
        if (*q == '&') {
            // Decodes into `entity_` and not straight into `out`, since `reference` clears its
            // target and would lose what was gathered so far.
            if (reference(q, end, entity_) != Step::Done) return false;
            // Appended unchanged, so a tab written as a numeric reference stays a tab while a
            // literal one becomes a space.
            out += entity_;
        } else {
            // Attribute values have their tabs and line feeds read as spaces.
            out += *q == '\t' || *q == '\n' ? ' ' : *q;
            ++q;
        }
    }
    return true;
}

// The member templates are defined in this source file, so each `Elements` type used elsewhere
// needs its own instantiation here, or linking fails.
template class SheetScanner<SheetRows>;
template class SheetScanner<StringItems>;

}  // namespace importing
