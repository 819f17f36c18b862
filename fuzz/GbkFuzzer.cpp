// Code page 936 at the widget boundary. Decoding never fails; text decoded
// from valid bytes encodes back to the same bytes; a loaded field left
// unchanged gives back exactly the bytes it was loaded with, valid or not; a
// changed field gives bytes that show what it shows, or nothing.
#include <QChar>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "text/Gbk.h"
#include "text/PasswordDigest.h"

using fuzzing::Check;

namespace {

// Every byte sequence the code page defines: ASCII, 0x80 (the euro sign) and
// the double-byte characters, a lead byte 0x81..0xFE with a trail byte
// 0x40..0xFE other than 0x7F.
bool WellFormed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b <= 0x80) continue;
        if (b == 0xFF || i + 1 == bytes.size()) return false;
        const auto t = static_cast<unsigned char>(bytes[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const QString shown = text::fromGbk(bytes);
    Check(shown.size() <= static_cast<qsizetype>(bytes.size()), "at most one character per byte", bytes);
    const bool valid = WellFormed(bytes) && !shown.contains(QChar::ReplacementCharacter);
    const std::optional<std::string> encoded = text::toGbk(shown);
    if (valid) {
        Check(encoded.has_value(), "valid text encodes", bytes);
        Check(*encoded == bytes, "valid text encodes back to the same bytes", bytes);
    }
    if (encoded) Check(text::fromGbk(*encoded) == shown, "encoded text decodes to what was shown", bytes);

    const text::LoadedText loaded(bytes);
    Check(loaded.Shown() == shown, "a loaded field shows the decoded text", bytes);
    const std::optional<std::string> unchanged = loaded.BytesFor(shown);
    Check(unchanged && *unchanged == bytes, "an unchanged field keeps its bytes", bytes);
    const QString edited = shown + QStringLiteral("张");
    const std::optional<std::string> changed = loaded.BytesFor(edited);
    if (changed) Check(text::fromGbk(*changed) == edited, "a changed field writes what it shows", bytes);
    else Check(!text::toGbk(edited).has_value(), "a changed field is refused only when it has no bytes", bytes);

    const std::string digest = text::passwordDigest(bytes);
    Check(digest.size() == 32 && digest.find_first_not_of("0123456789abcdef") == std::string::npos,
          "the digest is 32 lowercase hexadecimal digits", bytes);
    return 0;
}
