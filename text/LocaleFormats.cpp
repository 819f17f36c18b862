#include "text/LocaleFormats.h"

#include <QDateTime>

#include "text/Gbk.h"

namespace text {

LocaleFormats::LocaleFormats()
    : LocaleFormats(QLocale::system().dateFormat(QLocale::ShortFormat),
                    QLocale::system().timeFormat(QLocale::LongFormat), QLocale::system()) {}

LocaleFormats::LocaleFormats(QString shortDateFormat, QString longTimeFormat, QLocale locale)
    : locale_(std::move(locale)), shortDate_(std::move(shortDateFormat)), longTime_(std::move(longTimeFormat)) {}

QString LocaleFormats::FormatDate(const QDate& date) const { return locale_.toString(date, shortDate_); }

QString LocaleFormats::FormatTime(const QTime& time) const { return locale_.toString(time, longTime_); }

namespace {
QDate ToQDate(const db::DateTime& v) { return QDate(v.year, v.month, v.day); }
QTime ToQTime(const db::DateTime& v) { return QTime(v.hour, v.minute, v.second, v.msec); }
db::DateTime FromQt(const QDate& d, const QTime& t) {
    db::DateTime v;
    v.year = d.year();
    v.month = d.month();
    v.day = d.day();
    v.hour = t.hour();
    v.minute = t.minute();
    v.second = t.second();
    v.msec = t.msec();
    return v;
}
}  // namespace

std::string LocaleFormats::ShortDate(const db::DateTime& value) const {
    return ToGbk(FormatDate(ToQDate(value))).value_or(std::string());
}

std::string LocaleFormats::LongTime(const db::DateTime& value) const {
    return ToGbk(FormatTime(ToQTime(value))).value_or(std::string());
}

std::optional<db::DateTime> LocaleFormats::Parse(std::string_view bytes) const {
    const QString value = FromGbk(bytes);
    // Qt reads years before the common era too ("-0908/11/7"); the program's
    // dates lie in the years 1 to 9999, like every other date it reads.
    const auto inRange = [](const QDate& d) { return d.isValid() && d.year() >= 1 && d.year() <= 9999; };
    if (QDate d = locale_.toDate(value, shortDate_); inRange(d)) return FromQt(d, QTime(0, 0));
    const QDateTime dt = locale_.toDateTime(value, shortDate_ + QLatin1Char(' ') + longTime_);
    if (dt.isValid() && inRange(dt.date())) return FromQt(dt.date(), dt.time());
    if (QTime t = locale_.toTime(value, longTime_); t.isValid()) return FromQt(QDate(1899, 12, 30), t);
    return std::nullopt;
}

}  // namespace text
