#include "import/Cp936Forms.h"

#include <cstring>

namespace importing {

namespace {

// A character's form in the table: 0 not learnt yet (as the header's
// formOf() knows), 1 none, 2 a form the
// table cannot hold; else a single byte (below 0x100) or a lead and a trail
// byte.
constexpr std::uint16_t kNotLearnt = 0;
constexpr std::uint16_t kNoForm = 1;
constexpr std::uint16_t kOtherForm = 2;

// A pair of the double-byte table: not learnt yet, kept as it is, or not.
constexpr std::uint8_t kPairNotLearnt = 0;
constexpr std::uint8_t kPairKept = 1;
constexpr std::uint8_t kPairChanged = 2;

constexpr int kTrails = 0xFE - 0x40 + 1;

bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool isTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

void put(char*& out, std::uint16_t form) {
    if (form < 0x100) {
        *out++ = static_cast<char>(form);
    } else {
        *out++ = static_cast<char>(form >> 8);
        *out++ = static_cast<char>(form & 0xFF);
    }
}

// Copies ASCII as it is and gives every character beyond it to `other`,
// which writes its form and moves past it, or refuses the cell. Code page 936
// never takes more bytes for a character than the cell's own forms do.
template <class Other>
bool copyAsciiAnd(std::string_view cell, std::string& bytes, Other other) {
    bytes.resize(cell.size());
    const auto* p = reinterpret_cast<const unsigned char*>(cell.data());
    const auto* const end = p + cell.size();
    char* out = bytes.data();
    while (p < end) {
        // Runs of ASCII eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            std::memcpy(out, p, 8);
            p += 8;
            out += 8;
        }
        if (p == end) break;
        if (*p < 0x80) {
            *out++ = static_cast<char>(*p++);
            continue;
        }
        if (!other(p, end, out)) return false;
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}

}  // namespace

Cp936Forms::Cp936Forms()
    : encoder_(std::in_place, "GBK", QStringConverter::Flag::Stateless), forms_(0x10000, kNotLearnt) {}

std::uint16_t Cp936Forms::learnForm(char16_t unit) {
    std::uint16_t& form = forms_[unit];
    const QChar character(unit);
    char out[16];
    char* end = encoder_->appendToBuffer(out, QStringView(&character, 1));
    if (encoder_->hasError()) {
        encoder_.emplace("GBK", QStringConverter::Flag::Stateless);
        form = kNoForm;
    } else if (end - out == 1 && static_cast<unsigned char>(out[0]) >= 0x80) {
        form = static_cast<unsigned char>(out[0]);
    } else if (end - out == 2 && isLead(static_cast<unsigned char>(out[0]))) {
        form = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
    } else {
        form = kOtherForm;
    }
    return form;
}

bool Cp936Forms::encode(QStringView text, std::string& bytes) {
    // Code page 936 leaves ASCII as it is: most cells take this way. The
    // other characters go by the table; a surrogate pair, or a character
    // the table cannot hold, sends the whole text through the converter.
    const qsizetype size = text.size();
    bytes.resize(static_cast<std::size_t>(size) * 2);
    const char16_t* in = text.utf16();
    char* out = bytes.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) return encodeWhole(text, bytes);
        const std::uint16_t form = formOf(unit);
        if (form == kNoForm) return false;
        if (form == kOtherForm) return encodeWhole(text, bytes);
        put(out, form);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}

bool Cp936Forms::encodeWhole(QStringView text, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(encoder_->requiredSpace(text.size())));
    char* end = encoder_->appendToBuffer(bytes.data(), text);
    if (encoder_->hasError()) {
        // The converter keeps its error; a fresh one serves the next text. It
        // is made in place: the engine underneath holds the address of its state.
        encoder_.emplace("GBK", QStringConverter::Flag::Stateless);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
    return true;
}

bool Cp936Forms::readBytesOf(const QByteArray& charset) {
    const QByteArray name = charset.toUpper();
    if (name == "UTF-8" || name == "UTF8") {
        bytes_ = Bytes::Utf8;
    } else if (name == "GB18030" || name == "GBK") {
        bytes_ = Bytes::DoubleByte;
        if (pairCharset_ != name) {
            pairDecoder_.emplace(charset.constData());
            if (!pairDecoder_->isValid()) {
                bytes_ = Bytes::None;
                return false;
            }
            pairCharset_ = name;
            pairs_.assign(static_cast<std::size_t>((0xFE - 0x81 + 1) * kTrails), kPairNotLearnt);
        }
    } else {
        bytes_ = Bytes::None;
    }
    return bytes_ != Bytes::None;
}

bool Cp936Forms::encodeBytes(std::string_view cell, std::string& bytes) {
    switch (bytes_) {
        case Bytes::Utf8: return encodeUtf8(cell, bytes);
        case Bytes::DoubleByte: return encodeDoubleByte(cell, bytes);
        case Bytes::None: break;
    }
    return false;
}

bool Cp936Forms::encodeUtf8(std::string_view cell, std::string& bytes) {
    return copyAsciiAnd(cell, bytes, [this](const unsigned char*& p, const unsigned char* end, char*& out) {
        const unsigned char b = *p;
        char16_t unit;
        if (b >= 0xC2 && b <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
            unit = static_cast<char16_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
            // No overlong forms, no surrogates.
            if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return false;
            unit = static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else {
            return false;  // beyond the BMP (never in code page 936), or malformed
        }
        // A byte-order mark is left to the decoder, which may drop one.
        if (unit == 0xFEFF) return false;
        const std::uint16_t form = formOf(unit);
        if (form == kNoForm || form == kOtherForm) return false;
        put(out, form);
        return true;
    });
}

bool Cp936Forms::keepsPair(unsigned char lead, unsigned char trail) {
    std::uint8_t& state = pairs_[static_cast<std::size_t>((lead - 0x81) * kTrails + (trail - 0x40))];
    if (state == kPairNotLearnt) {
        // The pair decoded as the file's character set, then encoded: kept
        // when that gives the same two bytes.
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        // The line feed after it ends whatever the pair leaves open.
        const QString text = pairDecoder_->decode(QByteArrayView(pair, 2)) + pairDecoder_->decode(QByteArrayView("\n", 1));
        std::string encoded;
        state = text.size() == 2 && encode(QStringView(text).first(1), encoded) &&
                        encoded == std::string_view(pair, 2)
                    ? kPairKept
                    : kPairChanged;
    }
    return state == kPairKept;
}

bool Cp936Forms::encodeDoubleByte(std::string_view cell, std::string& bytes) {
    return copyAsciiAnd(cell, bytes, [this](const unsigned char*& p, const unsigned char* end, char*& out) {
        // Two bytes that stay as they are; anything else (a single byte above
        // ASCII, a cut pair, a four-byte character) is decoded.
        if (!isLead(p[0]) || end - p < 2 || !isTrail(p[1]) || !keepsPair(p[0], p[1])) return false;
        *out++ = static_cast<char>(p[0]);
        *out++ = static_cast<char>(p[1]);
        p += 2;
        return true;
    });
}

}  // namespace importing
