#include "import/Charset.h"

#include <unicode/ucsdet.h>

#include <QBuffer>
#include <QStringDecoder>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace importing {

// --- strict structure ----------------------------------------------------------

void Utf8Validator::feed(const char* data, qsizetype size) {
    if (bad_) return;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + size;
    // The state lives in locals while the piece is read.
    int need = need_;
    unsigned char lowest = lowest_;
    unsigned char highest = highest_;
    bool nonAscii = nonAscii_;
    bool bad = false;
    for (;;) {
        // The continuation bytes of the character begun, as far as the piece goes.
        while (need > 0 && p < end) {
            if (*p < lowest || *p > highest) {
                bad = true;
                break;
            }
            lowest = 0x80;
            highest = 0xBF;
            --need;
            ++p;
        }
        if (bad || p >= end) break;
        // Between characters, runs of ASCII are passed over eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        while (p < end && *p < 0x80) ++p;
        if (p >= end) break;
        nonAscii = true;
        // Most Chinese characters: a lead byte without limits of its own and
        // two continuation bytes, all within the piece.
        const auto threeBytes = [&] {
            return end - p >= 3 && ((p[0] >= 0xE1 && p[0] <= 0xEC) || p[0] >= 0xEE) && p[0] <= 0xEF &&
                   (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80;
        };
        if (threeBytes()) {
            // They come in runs: stay here while they last.
            do p += 3;
            while (threeBytes());
            continue;
        }
        const unsigned char b = *p++;
        // RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lowest = 0xA0;
            if (b == 0xED) highest = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lowest = 0x90;
            if (b == 0xF4) highest = 0x8F;
        } else {
            bad = true;
            break;
        }
    }
    need_ = need;
    lowest_ = lowest;
    highest_ = highest;
    nonAscii_ = nonAscii;
    bad_ = bad;
}

void Gb18030Validator::feed(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size && !bad_; ++i) {
        while (have_ == 0 && size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= size) break;
        const auto b = static_cast<unsigned char>(data[i]);
        if (have_ == 0) {
            if (b < 0x80) continue;
            if (b == 0x80 || b == 0xFF) {
                bad_ = true;
                break;
            }
            pending_[have_++] = b;
            continue;
        }
        if (have_ == 1) {
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
                have_ = 0;  // a two-byte character
            } else if (b >= 0x30 && b <= 0x39) {
                pending_[have_++] = b;
            } else {
                bad_ = true;
            }
            continue;
        }
        if (have_ == 2) {
            if (b < 0x81 || b > 0xFE) bad_ = true;
            pending_[have_++] = b;
            continue;
        }
        // The fourth byte of a four-byte character: only the ranges that map
        // to a character count (the BMP up to 84 31 A4 39, the supplementary
        // planes from 90 30 81 30 to E3 32 9A 35).
        if (b < 0x30 || b > 0x39) {
            bad_ = true;
            break;
        }
        const unsigned linear = ((pending_[0] - 0x81u) * 10u + (pending_[1] - 0x30u)) * 1260u +
                                (pending_[2] - 0x81u) * 10u + (b - 0x30u);
        constexpr unsigned kBmpEnd = ((0x84u - 0x81u) * 10u + 1u) * 1260u + (0xA4u - 0x81u) * 10u + 9u;
        constexpr unsigned kPlanesStart = ((0x90u - 0x81u) * 10u + 0u) * 1260u + 0u;
        constexpr unsigned kPlanesEnd = ((0xE3u - 0x81u) * 10u + 2u) * 1260u + (0x9Au - 0x81u) * 10u + 5u;
        if (linear > kBmpEnd && (linear < kPlanesStart || linear > kPlanesEnd)) bad_ = true;
        have_ = 0;
    }
}

namespace {

constexpr qsizetype kChunk = 64 * 1024;
// What is decoded to judge whether a strict reading looks like text, and
// what the statistical detector is given.
constexpr qsizetype kSampleBytes = 256 * 1024;

struct Mark {
    QByteArray bytes;
    const char* name;
};

// GB18030's own mark goes first: it would otherwise read as "strict GB18030" too.
const std::array<Mark, 4> kMarks = {{
    {QByteArray("\xEF\xBB\xBF", 3), "UTF-8"},
    {QByteArray("\x84\x31\x95\x33", 4), "GB18030"},
    {QByteArray("\xFF\xFE", 2), "UTF-16LE"},
    {QByteArray("\xFE\xFF", 2), "UTF-16BE"},
}};

const Mark* markOf(const QByteArray& head) {
    for (const Mark& mark : kMarks) {
        if (head.startsWith(mark.bytes)) return &mark;
    }
    return nullptr;
}

// Whether a character is something a list of Chinese customers holds: ASCII,
// Latin letters, Greek and Cyrillic (both in GBK), CJK and its punctuation,
// full-width forms, common symbols and emoji. Control characters above ASCII,
// combining marks, the scripts from Armenian to the end of the Indic range and
// private-use characters are what a wrong reading of the bytes produces.
bool looksLikeText(char32_t c) {
    if (c < 0x80) return true;
    if (c < 0xA0) return false;
    if (c < 0x0250) return true;
    if (c < 0x0370) return false;
    if (c < 0x0530) return true;
    if (c < 0x2000) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    if (c == 0xFFFD) return false;
    return true;
}

struct Reading {
    bool plausible = true;
    bool wide = false;  // some character above U+07FF (CJK, symbols)
};

Reading judge(const QByteArray& sample, const char* charset) {
    // A character cut off by the end of the sample stays in the decoder's
    // state, unread, whichever of its bytes the sample ends in.
    QStringDecoder decoder(charset);
    const QString text = decoder.decode(sample);
    Reading reading;
    const qsizetype end = text.size();
    for (qsizetype i = 0; i < end; ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (c >= 0x800) reading.wide = true;
        if (!looksLikeText(c)) {
            reading.plausible = false;
            break;
        }
    }
    return reading;
}

// ICU's statistical detector: its best match, or nothing.
QByteArray statisticalGuess(const QByteArray& sample) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    if (U_FAILURE(status)) return {};
    ucsdet_setText(detector.get(), sample.constData(), static_cast<int32_t>(sample.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match) return {};
    const char* name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || !name) return {};
    return QByteArray(name);
}

bool isOtherEastAsian(const QByteArray& name) {
    return name == "Big5" || name == "EUC-KR" || name == "Shift_JIS" || name == "EUC-JP" ||
           name == "ISO-2022-JP" || name == "ISO-2022-KR" || name == "ISO-2022-CN";
}

// The converters know the detector's names, except a few spelt otherwise.
QByteArray decodableName(const QByteArray& name) {
    QStringDecoder probe(name.constData());
    return probe.isValid() ? name : QByteArray("GB18030");
}

}  // namespace

CharsetChoice detectCharset(QIODevice& device) {
    device.seek(0);
    QByteArray sample;
    Utf8Validator utf8;
    Gb18030Validator gb;
    QByteArray chunk;
    for (;;) {
        chunk = device.read(kChunk);
        if (chunk.isEmpty()) break;
        if (sample.size() < kSampleBytes) sample += chunk.left(kSampleBytes - sample.size());
        utf8.feed(chunk.constData(), chunk.size());
        gb.feed(chunk.constData(), chunk.size());
    }
    device.seek(0);

    if (const Mark* mark = markOf(sample))
        return {mark->name, CharsetBasis::ByteOrderMark, static_cast<int>(mark->bytes.size())};
    if (!utf8.sawNonAscii()) {
        // ASCII, unless it has the NULs of UTF-16 without a mark.
        if (!sample.contains('\0')) return {"UTF-8", CharsetBasis::Ascii, 0};
    }

    if (utf8.valid()) {
        const Reading asUtf8 = judge(sample, "UTF-8");
        if (!gb.valid()) return {"UTF-8", asUtf8.plausible ? CharsetBasis::StrictUtf8 : CharsetBasis::Guess, 0};
        // Both strict readings fit. A text in GBK is valid UTF-8 only by
        // chance, and then it reads as two-byte characters (Latin, Greek,
        // Hebrew, ...); UTF-8 Chinese reads as three-byte characters.
        const Reading asGb = judge(sample, "GB18030");
        if (asUtf8.plausible && asUtf8.wide) return {"UTF-8", CharsetBasis::StrictUtf8, 0};
        if (!asUtf8.plausible && asGb.plausible) return {"GB18030", CharsetBasis::Guess, 0};
        return {"UTF-8", CharsetBasis::Guess, 0};
    }
    const QByteArray guess = statisticalGuess(sample);
    if (gb.valid()) {
        // Big5, EUC-KR and Shift_JIS are mostly valid GBK too; the detector
        // tells them apart by the characters they would give.
        const Reading asGb = judge(sample, "GB18030");
        if (asGb.plausible && !isOtherEastAsian(guess)) return {"GB18030", CharsetBasis::StrictGb18030, 0};
        return {guess.isEmpty() ? QByteArray("GB18030") : decodableName(guess), CharsetBasis::Guess, 0};
    }
    if (guess.isEmpty()) return {"GB18030", CharsetBasis::Guess, 0};
    return {decodableName(guess), CharsetBasis::Guess, 0};
}

CharsetChoice detectCharset(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return detectCharset(buffer);
}

QStringList charsetNames() {
    return {QStringLiteral("UTF-8"),    QStringLiteral("GB18030"),  QStringLiteral("UTF-16LE"),
            QStringLiteral("UTF-16BE"), QStringLiteral("Big5"),     QStringLiteral("ISO-8859-1"),
            QStringLiteral("windows-1252")};
}

CharsetChoice chosenCharset(const QByteArray& name, const QByteArray& head) {
    CharsetChoice choice{name, CharsetBasis::Chosen, 0};
    if (const Mark* mark = markOf(head); mark && QByteArray(mark->name) == name)
        choice.bomBytes = static_cast<int>(mark->bytes.size());
    return choice;
}

}  // namespace importing
