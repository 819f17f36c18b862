#pragma once
// Conversions shared by Field and Value. Internal to the data-access layer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/DateTime.h"

namespace db::detail {

// "[blanks][sign]digits" as a signed 32-bit number; 0 for anything else.
std::int32_t ReadInteger(std::string_view text);
// "[sign]digits" and nothing else, within the signed 32-bit range.
std::optional<std::int32_t> ParseStrictInteger(std::string_view text);
// A decimal number with "." as the point, independent of any locale; 0 for anything else.
double ReadFloat(std::string_view text);

std::string FormatInteger(std::int64_t value);
// The shortest text that reads back as the same double.
std::string FormatFloat(double value);

bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);

// Date and time columns: the formats, then "dd-mm-yyyy", then "yyyy-mm-dd",
// else 1 January 1900; the empty text is the zero date-time.
DateTime ReadDateOrTime(std::string_view text, const DateTimeFormats& formats);
// Datetime columns: fixed byte positions of "yyyy-mm-dd hh:nn:ss.zzz".
DateTime ReadDateTimeByPosition(std::string_view text);
// Short date, then a blank and the long time when the time of day is not midnight.
std::string FormatDateTime(const DateTime& value, const DateTimeFormats& formats);

}  // namespace db::detail
