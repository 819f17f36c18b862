#include "text/PasswordDigest.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace text {

std::string passwordDigest(std::string_view password) {
    QByteArray bytes(password.data(), static_cast<qsizetype>(password.size()));
    for (char& c : bytes) {
        // Every byte in "A".."Z" is lowered, also where it is the second byte of a
        // double-byte character: stored digests were made this way.
        if (c >= 0x41 && c <= 0x5A) c = static_cast<char>(c + 0x20);
    }
    const QByteArray hex = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    return std::string(hex.constData(), static_cast<std::size_t>(hex.size()));
}

}  // namespace text
