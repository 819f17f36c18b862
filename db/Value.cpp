/*
 * Converts numbers between text and binary form and reads a Value as a type the caller asks for.
 * The detail functions work on bare text and accept it only as a whole, while the As methods look
 * at the alternative the variant holds. The numeric and date readers fall back to zero on a type
 * they don't handle and don't parse a text value; AsString instead throws on null.
 */
#include "db/Value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "db/Convert.h"
#include "db/DatabaseError.h"

namespace db {

namespace detail {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "[sign]digits" over the whole text, within the 32-bit range.
std::optional<std::int32_t> ParseSignedDigits(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Held in 64 bits and checked after each digit, so the sum cannot overflow however long the
    // text is. The limit is one above the 32-bit maximum because "-2147483648" is valid; an
    // unsigned "2147483648" passes the loop and is refused by the range test below.
    std::int64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t ReadInteger(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Malformed or out-of-range text gives 0 as a whole: "12abc" is 0, not 12. A caller that must
    // tell this from a real zero needs ParseStrictInteger, which also refuses leading blanks.
    return ParseSignedDigits(text).value_or(0);
}

std::optional<std::int32_t> ParseStrictInteger(std::string_view text) {
    return ParseSignedDigits(text);
}

double ReadFloat(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and a second sign; none of them is a decimal number.
    if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) return 0.0;
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Trailing characters spoil the whole number, so "1.5kg" gives 0, while "1e3" is read to its
    // end and gives 1000.
    if (ec != std::errc() || ptr != end) return 0.0;
    return negative ? -value : value;
}

std::string FormatInteger(std::int64_t value) {
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ptr);
}

std::string FormatFloat(double value) {
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // so 0.1 becomes "0.1".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ptr);
}

}  // namespace detail

std::int32_t Value::AsInteger() const {
    if (auto* i = std::get_if<std::int32_t>(&v_)) return *i;
    if (auto* f = std::get_if<double>(&v_)) {
        // Infinities, NaN and huge numbers are kept from llround, whose result is unspecified when
        // it does not fit. The bound is only coarse: 3e9 passes it and is turned to 0 by the exact
        // range test. Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
        if (std::isfinite(*f) && std::fabs(*f) < 4e9) {
            const long long rounded = std::llround(*f);
            if (rounded >= std::numeric_limits<std::int32_t>::min() &&
                rounded <= std::numeric_limits<std::int32_t>::max())
                return static_cast<std::int32_t>(rounded);
        }
    }
    return 0;
}

double Value::AsFloat() const {
    if (auto* i = std::get_if<std::int32_t>(&v_)) return *i;
    if (auto* f = std::get_if<double>(&v_)) return *f;
    return 0.0;
}

DateTime Value::AsDateTime() const {
    if (auto* d = std::get_if<DateTime>(&v_)) return *d;
    return DateTime::Zero();
}

std::string Value::AsString() const {
    // GetType casts the variant's index, so these cases hold only while Type and Storage list
    // their alternatives in the same order.
    switch (GetType()) {
        case Type::Null:
            throw DatabaseError("Could not convert variant of type (Null) into type (String)");
        case Type::Integer:
            return detail::FormatInteger(std::get<std::int32_t>(v_));
        case Type::Float:
            return detail::FormatFloat(std::get<double>(v_));
        case Type::DateTime:
            // A value knows no dataset and so no desktop formats.
            return detail::FormatDateTime(std::get<DateTime>(v_), IsoFormats());
        case Type::Text:
            return std::get<std::string>(v_);
    }
    return {};
}

}  // namespace db
