#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "db/DateTime.h"

namespace db {

// A typed value as a field gives it: null (no current row), a 32-bit whole
// number, a decimal number, a date-time or a text of code page 936 bytes.
class Value {
public:
    enum class Type { Null, Integer, Float, DateTime, Text };

    Value() = default;
    static Value FromInteger(std::int32_t v) { return Value(Storage(v)); }
    static Value FromFloat(double v) { return Value(Storage(v)); }
    static Value FromDateTime(const DateTime& v) { return Value(Storage(v)); }
    static Value FromText(std::string v) { return Value(Storage(std::move(v))); }

    Type GetType() const { return static_cast<Type>(v_.index()); }
    bool IsNull() const { return GetType() == Type::Null; }
    std::int32_t AsInteger() const;          // the number; 0 for other types
    double AsFloat() const;                  // the number; 0 for other types
    DateTime AsDateTime() const;             // zero date-time for other types
    // Text of a text value, decimal digits of a number. A null value cannot be
    // read as text: DatabaseError "Could not convert variant of type (Null) into type (String)".
    std::string AsString() const;

    bool operator==(const Value&) const = default;

private:
    using Storage = std::variant<std::monostate, std::int32_t, double, DateTime, std::string>;
    explicit Value(Storage s) : v_(std::move(s)) {}
    Storage v_;
};

}  // namespace db
