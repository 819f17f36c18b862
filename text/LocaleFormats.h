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

private:
    QLocale locale_;
    QString shortDate_;
    QString longTime_;
};

}  // namespace text
