/*
 * Takes the place of the program's dialogs for as long as it lives, forwarding boxes and file
 * requests to the previous set and answering the password prompt itself. endAfterFirstPaint has to
 * be given the grid before it is first painted; the event filter then waits for that paint,
 * reports and ends the event loop.
 */
#include "app/TimedStartup.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace app {

namespace {

// A figure of /proc/self/status in KiB, -1 when it cannot be read.
long StatusKiB(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status)) {
        // The colon test rejects longer names that merely begin with the key. For "VmRSS:   51200
        // kB", atol skips the blanks, stops at the unit and gives 51200.
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

}  // namespace

// real_ must be read before the swap; afterwards it would point to this object and showBox would
// call itself forever.
TimedStartup::TimedStartup() : real_(&ui::currentDialogs()) { ui::setDialogs(this); }

TimedStartup::~TimedStartup() { ui::setDialogs(nullptr); }

ui::Button TimedStartup::showBox(const ui::Box& box) { return real_->showBox(box); }

std::optional<QString> TimedStartup::askSaveFileName(const ui::SaveRequest& request) {
    return real_->askSaveFileName(request);
}

std::string TimedStartup::askPassword(const QString&, const QString&, int maxBytes) {
    // The line as bytes, cut at the prompt's own limit; end of input is Cancel.
    std::string line;
    if (!std::getline(std::cin, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (maxBytes >= 0 && line.size() > static_cast<std::size_t>(maxBytes)) line.resize(static_cast<std::size_t>(maxBytes));
    return line;
}

void TimedStartup::endAfterFirstPaint(QAbstractItemView* grid) {
    grid_ = grid;
    // Item views paint on their viewport, so a filter on the view itself would miss the event.
    grid_->viewport()->installEventFilter(this);
}

bool TimedStartup::eventFilter(QObject* watched, QEvent* event) {
    if (!reported_ && grid_ && watched == grid_->viewport() && event->type() == QEvent::Paint) {
        reported_ = true;
        // Queued, so the line is written once this paint has finished.
        QTimer::singleShot(0, this, [this] {
            const int rows = grid_->model() ? grid_->model()->rowCount() : 0;
            std::printf("painted %d %ld %ld\n", rows, StatusKiB("VmRSS"), StatusKiB("VmHWM"));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app
