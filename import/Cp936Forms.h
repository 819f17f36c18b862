#pragma once
// The code page 936 bytes of the texts of a file, by table: each character's
// form is learnt from the converter the first time it comes, so that a text
// of known characters is encoded without the converter, with the converter's
// own results. A cell may also come as the file's own bytes (UTF-8, GB18030
// or GBK): then a cell of plain characters goes from bytes to bytes without
// being decoded at all, and anything less plain is left to be decoded and
// encoded as a text, so that both ways refuse and keep exactly the same.
#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace importing {

class Cp936Forms {
public:
    Cp936Forms();

    // The text's code page 936 bytes; false when a character of it has none.
    bool encode(QStringView text, std::string& bytes);

    // Readies encodeBytes() for cells in `charset`; false when there is no
    // way from its bytes (every cell must then be decoded).
    bool readBytesOf(const QByteArray& charset);
    // A cell given as bytes of that character set: true with its code page
    // 936 bytes when every character is well formed and has a form; false
    // when the cell needs decoding first (a malformed or cut sequence, a
    // character without a form, anything not plain). True only where
    // decoding and encode() give the same bytes.
    bool encodeBytes(std::string_view cell, std::string& bytes);

private:
    std::uint16_t formOf(char16_t unit) {
        const std::uint16_t form = forms_[unit];
        return form != 0 ? form : learnForm(unit);
    }
    std::uint16_t learnForm(char16_t unit);
    bool encodeWhole(QStringView text, std::string& bytes);
    bool encodeUtf8(std::string_view cell, std::string& bytes);
    bool encodeDoubleByte(std::string_view cell, std::string& bytes);
    bool keepsPair(unsigned char lead, unsigned char trail);

    enum class Bytes { None, Utf8, DoubleByte };

    std::optional<QStringEncoder> encoder_;
    std::vector<std::uint16_t> forms_;  // by UTF-16 unit
    Bytes bytes_ = Bytes::None;
    QByteArray pairCharset_;
    std::optional<QStringDecoder> pairDecoder_;
    std::vector<std::uint8_t> pairs_;   // by lead and trail byte: whether it stays as it is
};

}  // namespace importing
