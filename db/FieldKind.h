#pragma once
#include <string_view>

namespace db {

enum class FieldKind { Integer, Float, Date, Time, DateTime, Text };

// The kind of a result column from its declared type (see Field).
FieldKind KindFromDeclaredType(std::string_view declaredType);

}  // namespace db
