#include "text/LocaleFormats.h"

#include <QDateTime>
#include <algorithm>

#include "text/Gbk.h"

namespace text {

LocaleFormats::LocaleFormats()
    : LocaleFormats(QLocale::system().dateFormat(QLocale::ShortFormat), LongTimeFormatOf(QLocale::system()),
                    QLocale::system()) {}

LocaleFormats::LocaleFormats(QString shortDateFormat, QString longTimeFormat, QLocale locale)
    : locale_(std::move(locale)), shortDate_(std::move(shortDateFormat)), longTime_(std::move(longTimeFormat)) {}

QString LocaleFormats::FormatDate(const QDate& date) const { return locale_.toString(date, shortDate_); }

QString LocaleFormats::FormatTime(const QTime& time) const { return locale_.toString(time, longTime_); }

QString LocaleFormats::LongTimeFormatOf(const QLocale& locale) {
    return WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
}

QString LocaleFormats::WithoutTimeZone(const QString& format) {
    // Walk the format as QLocale reads it: text between single quotes is
    // literal ('' is a quote), every run of 't' outside them is the zone.
    QString out;
    bool removed = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            qsizetype end = i + 1;
            while (end < format.size()) {
                if (format.at(end) == u'\'') {
                    if (end + 1 < format.size() && format.at(end + 1) == u'\'') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            end = std::min(end + 1, format.size());
            out += format.mid(i, end - i);
            i = end;
            continue;
        }
        if (c == u't') {
            while (i < format.size() && format.at(i) == u't') ++i;
            removed = true;
            continue;
        }
        out += c;
        ++i;
    }
    if (!removed) return format;
    // What the zone leaves behind: empty brackets, doubled or outer blanks.
    for (const auto& pair : {QStringLiteral("()"), QStringLiteral("( )"), QStringLiteral("[]"),
                             QStringLiteral("（）")}) {
        out.remove(pair);
    }
    QString tidy;
    for (const QChar c : out) {
        if (c.isSpace() && (tidy.isEmpty() || tidy.back().isSpace())) continue;
        tidy += c;
    }
    while (!tidy.isEmpty() && tidy.back().isSpace()) tidy.chop(1);
    return tidy;
}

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
