#pragma once
// Built into the program only with the CMake option CR_TIMED_STARTUP (off by
// default, never in a shipped build): lets the start-up benchmark run the real
// program without a person at the keyboard. The password is read as one line
// from standard input and goes through the program's own check like a typed
// one; once the record grid has painted for the first time, one line
// "painted <rows> <resident KiB> <peak KiB>" goes to standard output and the
// program ends.
#include <QObject>
#include <string>

#include "ui/Messages.h"

class QAbstractItemView;

namespace app {

class TimedStartup : public QObject, public ui::Dialogs {
public:
    TimedStartup();
    ~TimedStartup() override;
    TimedStartup(const TimedStartup&) = delete;
    TimedStartup& operator=(const TimedStartup&) = delete;

    // Every box and the file dialog stay the real ones.
    ui::Button showBox(const ui::Box& box) override;
    std::optional<QString> askSaveFileName(const ui::SaveRequest& request) override;
    std::string askPassword(const QString& caption, const QString& label, int maxBytes) override;

    // Reports and ends the program after the grid's first paint.
    void endAfterFirstPaint(QAbstractItemView* grid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::Dialogs* real_;
    QAbstractItemView* grid_ = nullptr;
    bool reported_ = false;
};

}  // namespace app
