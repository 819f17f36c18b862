#pragma once
// The program-wide date texts kept by the 50 ms clock: TodayText (today in the
// system's short date format, separators as they are) and BackupStem
// (TodayText + "_BAK_"). Both are empty until the first tick.
#include <QDateTime>
#include <QString>

#include "text/LocaleFormats.h"

namespace ui {

class Clock {
public:
    explicit Clock(const text::LocaleFormats& formats) : formats_(&formats) {}

    // One tick: rebuilds every text from the given moment.
    void Tick(const QDateTime& now);

    const QString& TodayText() const { return today_; }
    const QString& BackupStem() const { return backupStem_; }
    // Status panel 2: the short date, one blank, the long time.
    const QString& DateTimeText() const { return dateTime_; }
    const text::LocaleFormats& Formats() const { return *formats_; }

private:
    const text::LocaleFormats* formats_;
    QString today_;
    QString backupStem_;
    QString dateTime_;
};

}  // namespace ui
