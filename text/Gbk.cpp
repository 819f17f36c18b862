#include "Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>

namespace text {

QString FromGbk(std::string_view bytes) {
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

std::optional<std::string> ToGbk(const QString& value) {
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    QByteArray out = encoder.encode(value);
    if (encoder.hasError()) return std::nullopt;
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

std::string Gbk(const QString& value) {
    auto bytes = ToGbk(value);
    if (!bytes) throw std::logic_error("text has no code page 936 form");
    return *bytes;
}

LoadedText::LoadedText(std::string bytes)
    : bytes_(std::move(bytes)), shown_(FromGbk(bytes_)), loaded_(true) {}

LoadedText::LoadedText(std::string bytes, QString shown)
    : bytes_(std::move(bytes)), shown_(std::move(shown)), loaded_(true) {}

std::optional<std::string> LoadedText::BytesFor(const QString& current) const {
    if (loaded_ && current == shown_) return bytes_;
    return ToGbk(current);
}

}  // namespace text
