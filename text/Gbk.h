#pragma once
// Code page 936 (GBK) at the widget boundary. Everything below the widgets is
// bytes; widgets hold QString.
#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The converter's stand-in for the single byte 0xFF, which code page 936
// gives no character: a private-use character that fonts draw as nothing. It
// shows as U+FFFD like every other byte that names no character. (The
// user-defined areas, such as FE 80, also decode to private-use characters;
// those are characters of the code page and stay.)
inline constexpr char16_t kUnassignedByteStandIn = 0xF8F5;
inline constexpr char16_t shownCharacter(char16_t decoded) {
    return decoded == kUnassignedByteStandIn ? char16_t{0xFFFD} : decoded;
}

// Never fails: invalid or truncated sequences and bytes that name no
// character show as replacement characters, and a trailing half character is
// not held back.
QString fromGbk(std::string_view bytes);
inline QString fromGbk(const QByteArray& bytes) { return fromGbk(std::string_view(bytes.constData(), bytes.size())); }

// What a narrow place (a grid cell) shows of a text of any length: its first
// line, at most `maxCharacters` characters of it, followed by "…" when more
// follows. Only that many bytes are looked at, and a double-byte character is
// never split.
QString firstLineOfGbk(std::string_view bytes, int maxCharacters);

// The code page 936 bytes of the text, or nothing when a character of it has
// no code page 936 form (an emoji, a rare character).
std::optional<std::string> toGbk(const QString& value);

// Like toGbk for texts the program itself writes (its own literals, digits):
// an unencodable character is a programming error here, reported by throwing.
std::string gbk(const QString& value);

// The bytes behind a field that was loaded from the database: while the field
// shows exactly what was loaded, the loaded bytes are written back unchanged,
// even bytes that are not valid code page 936.
class LoadedText {
public:
    LoadedText() = default;
    explicit LoadedText(std::string bytes);
    // A field that shows its stored bytes in a form of its own (a number
    // column shows 0 for a stored value that is no 32-bit number): while it
    // shows `shown`, the stored bytes are what it writes back.
    LoadedText(std::string bytes, QString shown);

    const QString& Shown() const { return shown_; }
    const std::string& Bytes() const { return bytes_; }
    // The bytes to write for what the field shows now.
    std::optional<std::string> BytesFor(const QString& current) const;

private:
    std::string bytes_;
    QString shown_;
    bool loaded_ = false;
};

}  // namespace text
