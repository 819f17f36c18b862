/*
 * Turns stored text into DateTime values and back into text. ReadDateOrTime tries the caller's
 * formats first and then two fixed date layouts, while ReadDateTimeByPosition takes digits from
 * fixed offsets. Both answer text they cannot read with a set date instead of an error, so a
 * caller can't tell such text from a real value of that date. The small readers share a position
 * that moves forward as they consume text, and IsValidDate and IsValidTime check the ranges before
 * a result is handed out.
 */
#include "db/DateTime.h"

#include <cstdio>

#include "db/Convert.h"

namespace db {

namespace {

// Reads between minDigits and maxDigits decimal digits at pos.
bool ReadDigits(std::string_view text, std::size_t& pos, int minDigits, int maxDigits, int& out) {
    // At most four digits are asked for here, so the int cannot overflow. Digits beyond maxDigits
    // stay unread for the next step to refuse: in "20091-1-1" the year stops at 2009 and the
    // expected '-' meets '1'.
    int count = 0;
    int value = 0;
    while (pos < text.size() && count < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    // On failure pos stays behind the digits already read; a caller that wants to try another form
    // must set it back itself.
    if (count < minDigits) return false;
    out = value;
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool ReadIsoDate(std::string_view text, std::size_t& pos, DateTime& out) {
    int y = 0, m = 0, d = 0;
    if (!ReadDigits(text, pos, 4, 4, y) || !Expect(text, pos, '-') ||
        !ReadDigits(text, pos, 1, 2, m) || !Expect(text, pos, '-') ||
        !ReadDigits(text, pos, 1, 2, d))
        return false;
    // out is written only after the whole date has passed, so a failed read leaves it as it was.
    if (!detail::IsValidDate(y, m, d)) return false;
    out.year = y;
    out.month = m;
    out.day = d;
    return true;
}

bool ReadIsoTime(std::string_view text, std::size_t& pos, DateTime& out) {
    int h = 0, mi = 0, s = 0, ms = 0;
    if (!ReadDigits(text, pos, 1, 2, h) || !Expect(text, pos, ':') ||
        !ReadDigits(text, pos, 1, 2, mi))
        return false;
    // Seconds are optional, and milliseconds are looked for only after seconds; a colon with no
    // digit behind it fails the whole time.
    if (Expect(text, pos, ':')) {
        if (!ReadDigits(text, pos, 1, 2, s)) return false;
        if (Expect(text, pos, '.')) {
            if (!ReadDigits(text, pos, 1, 3, ms)) return false;
        }
    }
    if (!detail::IsValidTime(h, mi, s, ms)) return false;
    out.hour = h;
    out.minute = mi;
    out.second = s;
    out.msec = ms;
    return true;
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

class IsoDateTimeFormats final : public DateTimeFormats {
public:
    std::string ShortDate(const DateTime& v) const override {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
        return buf;
    }
    std::string LongTime(const DateTime& v) const override {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.hour, v.minute, v.second);
        return buf;
    }
    // "2009-12-07", "2009-12-7 8:05:00", "10:20" (a time alone lies on the zero date).
    std::optional<DateTime> Parse(std::string_view text) const override {
        text = TrimSpaces(text);
        DateTime result;
        std::size_t pos = 0;
        if (ReadIsoDate(text, pos, result)) {
            if (pos == text.size()) return result;
            // The text was trimmed, so blanks after the date must be followed by a time;
            // "2009-12-7 8:05:00" skips one blank and goes on at "8".
            if (text[pos] != ' ') return std::nullopt;
            while (pos < text.size() && text[pos] == ' ') ++pos;
        } else {
            result = DateTime::Zero();
            // The failed date attempt may have consumed digits: for "10:20" it stops at position
            // 2, and the time has to be read from the start.
            pos = 0;
        }
        if (!ReadIsoTime(text, pos, result) || pos != text.size()) return std::nullopt;
        return result;
    }
};

// A whole text of the form "dd-mm-yyyy" (dayFirst) or "yyyy-mm-dd".
std::optional<DateTime> ReadFixedDate(std::string_view text, bool dayFirst) {
    int y = 0, m = 0, d = 0;
    std::size_t pos = 0;
    // No text fits both orders, since the year takes exactly four digits and the day at most two:
    // "07-12-2009" is 7 December only with dayFirst, and "2009-12-07" then fails at its third
    // digit.
    bool ok = dayFirst ? ReadDigits(text, pos, 1, 2, d) && Expect(text, pos, '-') &&
                             ReadDigits(text, pos, 1, 2, m) && Expect(text, pos, '-') &&
                             ReadDigits(text, pos, 4, 4, y)
                       : ReadDigits(text, pos, 4, 4, y) && Expect(text, pos, '-') &&
                             ReadDigits(text, pos, 1, 2, m) && Expect(text, pos, '-') &&
                             ReadDigits(text, pos, 1, 2, d);
    if (!ok || pos != text.size() || !detail::IsValidDate(y, m, d)) return std::nullopt;
    DateTime result;
    result.year = y;
    result.month = m;
    result.day = d;
    return result;
}

// Exactly the bytes [first, first + count) of the text, clipped to its end, as
// an unsigned decimal number; a part that is empty or holds anything but
// digits is not a number.
bool NumberAt(std::string_view text, std::size_t first, std::size_t count, int& out) {
    // Clipping would otherwise leave an empty part, which the loop below would accept as 0.
    if (first >= text.size()) return false;
    std::string_view part = text.substr(first, count);
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

}  // namespace

const DateTimeFormats& IsoFormats() {
    // Built on the first call and kept until the program ends, so the reference may be held.
    static const IsoDateTimeFormats formats;
    return formats;
}

namespace detail {

bool IsValidDate(int year, int month, int day) {
    // The month must be checked before it indexes kDays.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // By this rule 2000 is a leap year and 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= days;
}

bool IsValidTime(int hour, int minute, int second, int msec) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

DateTime ReadDateOrTime(std::string_view text, const DateTimeFormats& formats) {
    if (text.empty()) return DateTime::Zero();
    if (auto v = formats.Parse(text)) return *v;
    if (auto v = ReadFixedDate(text, true)) return *v;
    if (auto v = ReadFixedDate(text, false)) return *v;
    // Deliberately not the zero date, which stands for empty text.
    DateTime fallback;
    fallback.year = 1900;
    fallback.month = 1;
    fallback.day = 1;
    return fallback;
}

DateTime ReadDateTimeByPosition(std::string_view text) {
    // Separators are not looked at, only the digits at their offsets: year 0, month 5, day 8, hour
    // 11, minute 14, second 17, milliseconds 20. A text of 16 characters such as "2009-12-07
    // 08:05" therefore ends after the minute, and its seconds stay 0.
    if (text.size() < 10) return DateTime::Zero();
    DateTime v;
    if (!NumberAt(text, 0, 4, v.year) || !NumberAt(text, 5, 2, v.month) ||
        !NumberAt(text, 8, 2, v.day))
        return DateTime::Zero();
    if (text.size() > 10 && (!NumberAt(text, 11, 2, v.hour) || !NumberAt(text, 14, 2, v.minute)))
        return DateTime::Zero();
    if (text.size() > 16 && !NumberAt(text, 17, 2, v.second)) return DateTime::Zero();
    if (text.size() > 20 && !NumberAt(text, 20, 3, v.msec)) return DateTime::Zero();
    if (!IsValidDate(v.year, v.month, v.day) || !IsValidTime(v.hour, v.minute, v.second, v.msec))
        return DateTime::Zero();
    return v;
}

std::string FormatDateTime(const DateTime& value, const DateTimeFormats& formats) {
    std::string text = formats.ShortDate(value);
    // Midnight is written as the date alone; milliseconds neither count here nor bring out the
    // time.
    if (value.hour != 0 || value.minute != 0 || value.second != 0) {
        text += ' ';
        text += formats.LongTime(value);
    }
    return text;
}

}  // namespace detail

}  // namespace db
