#pragma once
// The program-wide date texts kept by the 50 ms clock: todayText (today in the
// system's short date format, separators as they are) and backupStem
// (todayText + "_BAK_"). Both are empty until the first tick.
#include <QDateTime>
#include <QString>

#include "text/LocaleFormats.h"

namespace ui {

class Clock {
public:
    explicit Clock(const text::LocaleFormats& formats) : formats_(&formats) {}

    // One tick: rebuilds every text from the given moment.
    void tick(const QDateTime& now);

    const QString& todayText() const { return today_; }
    const QString& backupStem() const { return backupStem_; }
    // Status panel 2: the short date, one blank, the long time.
    const QString& dateTimeText() const { return dateTime_; }
    const text::LocaleFormats& formats() const { return *formats_; }

private:
    const text::LocaleFormats* formats_;
    QString today_;
    QString backupStem_;
    QString dateTime_;
};

}  // namespace ui
