/*
 * Turns UTF-16 text into bytes and back by hand where Qt would lose an unpaired surrogate. One
 * function writes such a unit as three bytes beginning with ED; the other finds those triples,
 * rebuilds the unit itself and leaves the stretches between them to Qt's decoder. A change to the
 * form one writes needs the same change in what the other looks for.
 */
#include "import/WideUtf8.h"

#include <QStringDecoder>

namespace importing {

void appendWideUtf8(QStringView text, std::string& out) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        // A true pair takes four bytes: D83D DE00 is U+1F600 and becomes F0 9F 98 80. A surrogate
        // without its partner fails this test and takes the three-byte branch, so D800 becomes ED
        // A0 80.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
        }
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

QString fromWideUtf8(std::string_view bytes) {
    // Everything but the surrogates' own forms (ED A0..BF xx) goes through the
    // UTF-8 decoder, a byte-order mark included.
    QStringDecoder utf8("UTF-8", QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const auto piece = [&](std::size_t from, std::size_t to) {
        return utf8.decode(QByteArrayView(bytes.data() + from, static_cast<qsizetype>(to - from)));
    };
    QString out;
    std::size_t start = 0;
    // Adding to i, not subtracting from the size, keeps inputs shorter than three bytes from
    // wrapping round.
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
        if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) continue;
        out += piece(start, i);
        // ED A0 80 gives D000 | 20 << 6 | 0, in hex, which is D800 again.
        out += QChar(static_cast<char16_t>(0xD000 | (b1 & 0x3F) << 6 | (b2 & 0x3F)));
        i += 2;
        start = i + 1;
    }
    // A triple found moves start to at least 3, so 0 means there was none.
    if (start == 0) return piece(0, bytes.size());
    out += piece(start, bytes.size());
    return out;
}

}  // namespace importing
