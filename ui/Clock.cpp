/*
 * Each tick rebuilds three cached texts from one moment, formatting the date once for all.
 */
#include "ui/Clock.h"

namespace ui {

void Clock::tick(const QDateTime& now) {
    const QTime time = now.time();
    const QDate date = now.date();
    today_ = formats_->FormatDate(date);
    backupStem_ = today_ + QStringLiteral("_BAK_");
    dateTime_ = today_ + QLatin1Char(' ') + formats_->FormatTime(time);
}

}  // namespace ui
