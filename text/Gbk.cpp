#include "text/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <stdexcept>

namespace text {

QString fromGbk(std::string_view bytes) {
    // The code page's single bytes below 0x80 are ASCII: numbers, dates and
    // most short fields need no converter (the grid decodes every cell it draws).
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // The converter silently holds back a trailing half character, waiting for
    // a next chunk that never comes. A blank can never be the second byte of a
    // character, so after one the half character shows as a replacement
    // character; the blank itself is taken off again.
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    QByteArray input(bytes.data(), static_cast<qsizetype>(bytes.size()));
    input.append(' ');
    QString decoded = decoder.decode(input);
    decoded.chop(1);
    // Only the byte 0xFF decodes to the stand-in; no character of the code page does.
    decoded.replace(QChar(kUnassignedByteStandIn), QChar(QChar::ReplacementCharacter));
    return decoded;
}

QString firstLineOfGbk(std::string_view bytes, int maxCharacters) {
    // Steps through the bytes as the converter reads them: a lead byte takes
    // the next byte along when that can be a second byte, else it stands
    // alone. A line break is never a second byte.
    std::size_t at = 0;
    int characters = 0;
    bool more = false;
    while (at < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[at]);
        if (b == '\r' || b == '\n' || characters == maxCharacters) {
            more = true;
            break;
        }
        std::size_t length = 1;
        if (b >= 0x81 && b <= 0xFE && at + 1 < bytes.size()) {
            const auto t = static_cast<unsigned char>(bytes[at + 1]);
            if (t >= 0x40 && t <= 0xFE && t != 0x7F) length = 2;
        }
        at += length;
        ++characters;
    }
    QString shown = fromGbk(bytes.substr(0, at));
    if (more) shown += QChar(0x2026);
    return shown;
}

std::optional<std::string> toGbk(const QString& value) {
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    QByteArray out = encoder.encode(value);
    if (encoder.hasError()) return std::nullopt;
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

std::string gbk(const QString& value) {
    auto bytes = toGbk(value);
    // Should it ever reach a message box, it says so in the program's
    // language (the box reads a message as code page 936).
    if (!bytes) throw std::logic_error(toGbk(QStringLiteral("文字中有无法保存的字符")).value_or(std::string()));
    return *bytes;
}

LoadedText::LoadedText(std::string bytes)
    : bytes_(std::move(bytes)), shown_(fromGbk(bytes_)), loaded_(true) {}

LoadedText::LoadedText(std::string bytes, QString shown)
    : bytes_(std::move(bytes)), shown_(std::move(shown)), loaded_(true) {}

std::optional<std::string> LoadedText::BytesFor(const QString& current) const {
    if (loaded_ && current == shown_) return bytes_;
    return toGbk(current);
}

}  // namespace text
