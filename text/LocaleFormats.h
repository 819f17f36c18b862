#pragma once
#include <QLocale>
#include <QString>

#include "db/DateTime.h"

namespace text {

// The desktop's short date and long time formats for the data-access layer,
// as code page 936 bytes. Tests build it with fixed format strings.
class LocaleFormats : public db::DateTimeFormats {
public:
    LocaleFormats();  // QLocale::system()
    LocaleFormats(QString shortDateFormat, QString longTimeFormat, QLocale locale = QLocale::c());

    std::string ShortDate(const db::DateTime& value) const override;
    std::string LongTime(const db::DateTime& value) const override;
    std::optional<db::DateTime> Parse(std::string_view text) const override;

    const QString& ShortDateFormat() const { return shortDate_; }
    const QString& LongTimeFormat() const { return longTime_; }
    QString FormatDate(const QDate& date) const;
    QString FormatTime(const QTime& time) const;

    // The locale's long time format without its time-zone part: hours,
    // minutes and seconds as the locale writes them, no zone name.
    static QString LongTimeFormatOf(const QLocale& locale);
    // `format` with every time-zone field ("t" outside quotes) taken out,
    // together with the blanks and empty brackets left around it.
    static QString WithoutTimeZone(const QString& format);

private:
    QLocale locale_;
    QString shortDate_;
    QString longTime_;
};

}  // namespace text
