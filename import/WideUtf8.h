#pragma once
// UTF-16 text as UTF-8 bytes and back, exactly: an unpaired surrogate (which
// a decoded file or an "_xD800_" escape may hold) is written as its own three
// bytes, which strict UTF-8 refuses, instead of the "?" Qt writes for it. The
// bytes are then refused as malformed by any strict check, and decode to the
// text they came from.
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace importing {

void appendWideUtf8(QStringView text, std::string& out);
QString fromWideUtf8(std::string_view bytes);

}  // namespace importing
