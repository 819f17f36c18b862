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

namespace {

// Marks that only steer the direction of text (U+200E, U+200F, U+061C ...):
// some locales put them into their date patterns; code page 936 has none.
bool IsFormatMark(QChar c) { return c.category() == QChar::Other_Format; }

QString WithoutFormatMarks(QString text) {
    text.removeIf(IsFormatMark);
    return text;
}

// A date or time as the program writes it: every digit as 0-9, whatever
// digits the locale uses (٢٠٢٦ becomes 2026), and no direction marks, so
// that code page 936 holds it. Where the locale's own words (a day period,
// a month name) have no code page 936 form either, the same pattern gives
// them in the C locale's form; where the pattern's own words have none
// (Thai hours and minutes), the fixed pattern below is used.
const QString kFallbackDate = QStringLiteral("yyyy-MM-dd");
const QString kFallbackTime = QStringLiteral("HH:mm:ss");

QString FallbackPattern(const QDate&) { return kFallbackDate; }
QString FallbackPattern(const QTime&) { return kFallbackTime; }

template <class Value>
QString Writable(const QLocale& locale, const Value& value, const QString& pattern) {
    QString text = WithoutFormatMarks(locale.toString(value, pattern));
    for (QChar& c : text) {
        const int digit = c.digitValue();
        if (digit >= 0 && c.unicode() >= 0x80) c = QChar(u'0' + digit);
    }
    if (toGbk(text)) return text;
    text = QLocale::c().toString(value, WithoutFormatMarks(pattern));
    if (toGbk(text)) return text;
    return QLocale::c().toString(value, FallbackPattern(value));
}

}  // namespace

QString LocaleFormats::FormatDate(const QDate& date) const { return Writable(locale_, date, shortDate_); }

QString LocaleFormats::FormatTime(const QTime& time) const { return Writable(locale_, time, longTime_); }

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
    return toGbk(FormatDate(ToQDate(value))).value_or(std::string());
}

std::string LocaleFormats::LongTime(const db::DateTime& value) const {
    return toGbk(FormatTime(ToQTime(value))).value_or(std::string());
}

std::optional<db::DateTime> LocaleFormats::Parse(std::string_view bytes) const {
    const QString value = fromGbk(bytes);
    // Qt reads years before the common era too ("-0908/11/7"); the program's
    // dates lie in the years 1 to 9999, like every other date it reads.
    const auto inRange = [](const QDate& d) { return d.isValid() && d.year() >= 1 && d.year() <= 9999; };
    // What the locale writes itself, then what this program writes (Latin
    // digits, no direction marks, perhaps the C locale's words).
    const QLocale c = QLocale::c();
    const QLocale* locales[] = {&locale_, &c};
    // The fixed patterns only where this program writes them itself.
    const auto fixedIfUsed = [&c](const QString& pattern, const auto& sample) {
        return toGbk(c.toString(sample, WithoutFormatMarks(pattern))) ? WithoutFormatMarks(pattern)
                                                                        : FallbackPattern(sample);
    };
    const QString dates[] = {shortDate_, WithoutFormatMarks(shortDate_), fixedIfUsed(shortDate_, QDate(2000, 1, 1))};
    const QString times[] = {longTime_, WithoutFormatMarks(longTime_), fixedIfUsed(longTime_, QTime(13, 0, 0))};
    for (const QLocale* locale : locales) {
        for (const QString& date : dates) {
            if (QDate d = locale->toDate(value, date); inRange(d)) return FromQt(d, QTime(0, 0));
        }
    }
    for (const QLocale* locale : locales) {
        for (const QString& date : dates) {
            for (const QString& time : times) {
                const QDateTime dt = locale->toDateTime(value, date + QLatin1Char(' ') + time);
                if (dt.isValid() && inRange(dt.date())) return FromQt(dt.date(), dt.time());
            }
        }
    }
    for (const QLocale* locale : locales) {
        for (const QString& time : times) {
            if (QTime t = locale->toTime(value, time); t.isValid()) return FromQt(QDate(1899, 12, 30), t);
        }
    }
    return std::nullopt;
}

}  // namespace text
