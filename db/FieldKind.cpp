#include "db/FieldKind.h"

#include <string>

namespace db {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII letters only: bytes of code page 936 characters must stay as they are.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// The engine reports the declared type as written in the table definition.
// Blanks around the type, and between the word and "(", carry no meaning and
// are ignored, so "numeric (10,2)" is a float like "numeric(10,2)".
FieldKind KindFromDeclaredType(std::string_view declaredType) {
    const std::string type = LowerAscii(TrimBlanks(declaredType));

    const auto paren = type.find('(');
    if (paren != std::string::npos) {
        // With a length or precision only "numeric" counts; "int(11)" and
        // "varchar(20)" are texts.
        return TrimBlanks(std::string_view(type).substr(0, paren)) == "numeric" ? FieldKind::Float
                                                                                 : FieldKind::Text;
    }
    if (type == "integer" || type == "int") return FieldKind::Integer;
    if (type == "float" || type == "real" || type == "currency" || type == "financial" ||
        type == "money")
        return FieldKind::Float;
    if (type == "date") return FieldKind::Date;
    if (type == "time") return FieldKind::Time;
    if (type == "datetime") return FieldKind::DateTime;
    return FieldKind::Text;
}

}  // namespace db
