#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace db {

// A calendar date and time of day. The zero date-time is 30 December 1899,
// midnight, the origin the program's date values have always used.
struct DateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;

    static DateTime Zero() { return {}; }
    bool operator==(const DateTime&) const = default;
};

// The system's short date and long time formats. The layer itself knows no
// locale: the program hands it the desktop's formats, tests hand it fixed ones.
class DateTimeFormats {
public:
    virtual ~DateTimeFormats() = default;
    virtual std::string ShortDate(const DateTime& value) const = 0;
    virtual std::string LongTime(const DateTime& value) const = 0;
    // Reads a text written in these formats: a date, a date followed by a blank
    // and a time, or a time alone. Empty when the text is none of these.
    virtual std::optional<DateTime> Parse(std::string_view text) const = 0;
};

// yyyy-MM-dd and HH:mm:ss, used until the program supplies the system's formats.
const DateTimeFormats& IsoFormats();

}  // namespace db
